#pragma once

// Proposals of short clips: runs of successive kept speech blocks that reach a minimum length and, as far
// as whole blocks allow, stay under a maximum, scored by closeness to a target length, emphasis words and
// whether they open a topic. At most six, in programme order. A pure function; it cannot fail.
//
// A clip's text is its blocks' texts joined, with one space where two words of a spaced script (English)
// meet; its title (the topic's, else the first 18 characters) and preview (the first 70) end before a
// spaced-script word that the length would cut, when an earlier space allows.

#include "model/BlockGroup.h"
#include "model/TranscriptBlock.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

struct ShortCandidate {
    QUuid id;
    QList<QUuid> blockIDs;  // the speech blocks of the clip, in programme order
    double outputStart = 0; // seconds on the edited programme
    double duration = 0;    // the sum of the listed blocks' lengths
    QString title;
    QString previewText;
    double score = 0;
};

namespace ShortsFinder {

inline constexpr int maximumCandidates = 6;

QList<ShortCandidate> candidates(const QList<TranscriptBlock>& blocks, const QList<BlockGroup>& groups,
                                 const QStringList& emphasisWords, double minSec = 20, double maxSec = 60,
                                 double targetSec = 40);

// The block list of a short: the project's list with every speech and silence block that is not the
// candidate's deleted, and the sound blocks kept only between the candidate's first and last block (a sound
// effect elsewhere in the programme belongs to another part of it). The same list drives the short's sound
// and picture.
QList<TranscriptBlock> shortBlocks(const QList<TranscriptBlock>& blocks, const ShortCandidate& candidate);

} // namespace ShortsFinder
