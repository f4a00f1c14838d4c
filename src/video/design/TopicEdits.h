#pragma once

// The topics (block groups) as the design screen edits them: a topic added at a block, a topic removed,
// both by rebuilding every group from a map of start positions so that the topics again cover the blocks
// in order; the first block a topic row shows; and the title edits of a row.
//
// After a rebuild, when the project has blocks and topics, the first topic starts at block 0, each topic
// runs up to the next one's start, the last to the end, and every block (deleted ones too) is in exactly one
// topic. Every rebuild gives every topic a new id. The topic markers follow the groups in the same change.

#include "model/CorvaleProject.h"

#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>

namespace TopicEdits {

inline const QString newTopicTitle = QStringLiteral("新しい章");

// Block position → title of the topic starting there, from each group's first listed block (deleted blocks
// count); a later group starting at the same block gives the title. `excluding` leaves one group out.
QMap<int, QString> boundaryMap(const CorvaleProject& project, const std::optional<QUuid>& excluding);
// Replaces project.groups by the topics of `map` over `blocks` (see above). Markers are left alone.
void rebuildGroups(QMap<int, QString> map, const QList<TranscriptBlock>& blocks, CorvaleProject& project);

// Adds a topic "新しい章" starting at `blockID` (unless one starts there), rebuilds and regenerates the
// topic markers. Nothing for a block that is not in the project.
void addTopicAt(CorvaleProject& project, const QUuid& blockID);
// Removes the topic `groupID`; its blocks join the topic before it (the next one when it was the first).
void deleteTopic(CorvaleProject& project, const QUuid& groupID);

// The first kept block of the group in project order, else the first deleted one, else nothing.
std::optional<TranscriptBlock> firstBlock(const CorvaleProject& project, const BlockGroup& group);

// The title as typed: the group only; the topic markers keep their label until the next add or delete
// rebuilds them. False when no group has the id.
bool setTitle(CorvaleProject& project, const QUuid& groupID, const QString& title);

} // namespace TopicEdits
