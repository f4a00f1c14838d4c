#pragma once

// What the block list shows, as plain values computed from the project: headers and rows in screen order,
// the deleted count, the tour-anchor block, focus names and options, the microphone channels offered for
// per-block gains, and the inputs of each row. Nothing here touches a widget, so a list of tens of thousands
// of blocks is rebuilt in one linear pass whenever the project or the view state changes.
//
// The model keeps its own copy of the project (implicitly shared lists, so the copy is cheap) and refers to
// blocks and groups by their index in it.

#include "model/CorvaleProject.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <bitset>
#include <optional>
#include <vector>

// A quick first test of whether an id may be in a set of ids: a bitmap over the low bits of the ids' first
// field (random in the ids blocks and groups get). "No" is certain; "maybe" asks the set itself.
class IdFilter {
public:
    IdFilter() = default;
    template <class It> IdFilter(It first, It last) {
        for (; first != last; ++first) {
            insert(*first);
        }
    }
    void insert(const QUuid& id) { m_bits.set(id.data1 % bitCount); }
    bool mayContain(const QUuid& id) const { return m_bits.test(id.data1 % bitCount); }
    void clear() { m_bits.reset(); }

private:
    static constexpr size_t bitCount = 1 << 16;
    std::bitset<bitCount> m_bits;
};

class BlockListModel {
public:
    // One line of the list: a topic header or a block row.
    struct DisplayItem {
        enum class Kind { header, block };
        Kind kind = Kind::block;
        qsizetype index = 0; // in project.groups (header) or project.blocks (block)
        QUuid uuid;          // the group's or the block's id
        // "group-<uuid>" or "block-<uuid>": a header and a row never share a key.
        QString id() const;
        friend bool operator==(const DisplayItem&, const DisplayItem&) = default;
    };

    // An entry of a speech row's camera menu: no id is the automatic entry.
    struct FocusOption {
        std::optional<QUuid> id;
        QString name;
        friend bool operator==(const FocusOption&, const FocusOption&) = default;
    };

    // A microphone channel offered in a block's channel-gains panel.
    struct MicChannel {
        int index = 0;
        QString name;
        friend bool operator==(const MicChannel&, const MicChannel&) = default;
    };

    // What the list keeps of its own and what the window hands it.
    struct ViewState {
        std::optional<QUuid> selectedID;
        bool showDeleted = false;
    };
    struct Context {
        std::optional<QString> primaryAudioPath; // the primary track's file in the package
        QSet<QUuid> transcribingBlockIDs;
        QUuid currentBlockID; // the player's; null when none
    };

    // The inputs of one block row.
    struct RowInputs {
        const TranscriptBlock* block = nullptr; // into the model's project
        std::optional<QString> audioPath;
        bool isCurrent = false;
        bool isSelected = false;
        QList<Marker> markers; // in project order, start ≤ time < end, topic markers left out
        bool isTranscribing = false;
        std::optional<QString> focusLabel;
        bool isTourAnchor = false;
    };

    // The seconds of source time per point of a trim drag in a row (50 points per second).
    static constexpr double secondsPerPoint = 0.02;
    // The automatic entry of the camera menu.
    static inline const QString automaticFocusName = QStringLiteral("自動/全体");

    BlockListModel() = default;
    BlockListModel(const CorvaleProject& project, const ViewState& view, const Context& context);

    const CorvaleProject& project() const { return m_project; }
    // Another selection over the same project and context: the display items do not depend on it.
    void setSelectedID(const std::optional<QUuid>& id) { m_view.selectedID = id; }
    const QList<DisplayItem>& displayItems() const { return m_items; }
    int deletedCount() const { return m_deletedCount; }
    const std::optional<QUuid>& firstSpeechBlockID() const { return m_firstSpeech; }
    const QList<FocusOption>& focusOptions() const { return m_focusOptions; }
    const QList<MicChannel>& micChannelInfo() const { return m_micChannels; }
    int trackChannelCount() const { return m_trackChannels; }

    // The inputs of the row of the block at `blockIndex` of the project.
    RowInputs row(qsizetype blockIndex) const;

    // The single rules, also usable without a whole model.
    static QList<DisplayItem> displayItems(const CorvaleProject& project, bool showDeleted);
    static int deletedCount(const QList<TranscriptBlock>& blocks);
    static std::optional<QUuid> firstSpeechBlockID(const QList<TranscriptBlock>& blocks);
    static std::optional<QString> focusName(const CorvaleProject& project, const TranscriptBlock& block);
    static QList<FocusOption> focusOptions(const CorvaleProject& project);
    static int trackChannelCount(const CorvaleProject& project);
    static QList<MicChannel> micChannelInfo(const CorvaleProject& project);
    // The file a row plays: the primary recording, or the block's own file beside it (absent without a
    // primary recording, or when the block's file name is not one safe name).
    static std::optional<QString> audioPath(const TranscriptBlock& block,
                                            const std::optional<QString>& primaryAudioPath);

private:
    // Group index by the id of each group's first block (the earlier group when two share it).
    static QHash<QUuid, qsizetype> headerGroups(const CorvaleProject& project);

    CorvaleProject m_project;
    ViewState m_view;
    Context m_context;
    QList<DisplayItem> m_items;
    int m_deletedCount = 0;
    std::optional<QUuid> m_firstSpeech;
    QList<FocusOption> m_focusOptions;
    QList<MicChannel> m_micChannels;
    int m_trackChannels = 2;
    // Indexes of the non-topic markers, ascending in time (equal times in project order).
    std::vector<qsizetype> m_markersByTime;
    QHash<QUuid, QString> m_focusNames;
};
