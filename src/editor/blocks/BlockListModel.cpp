/*
 * Builds what the block list shows from the model's copy of the project. The constructor makes a
 * single pass over the blocks to produce header and row items, the deleted count and the first
 * kept speech block. It then computes focus options, microphone channels, the channel count, a
 * name lookup of focus regions, and an index of the non-topic markers sorted by time. row()
 * answers each row from these caches, finding its markers by binary search in that index. The
 * static functions compute the same rules one at a time, straight from a project.
 */
#include "editor/blocks/BlockListModel.h"

#include "platform/FileSafety.h"

#include <QFileInfo>
#include <algorithm>

QString BlockListModel::DisplayItem::id() const {
    return (kind == Kind::header ? QStringLiteral("group-") : QStringLiteral("block-")) +
           uuid.toString(QUuid::WithoutBraces);
}

BlockListModel::BlockListModel(const CorvaleProject& project, const ViewState& view, const Context& context)
    : m_project(project), m_view(view), m_context(context) {
    // One walk over the blocks for the items, the deleted count and the first kept speech block: a long
    // project's blocks do not fit in the cache, so every further walk costs as much again.
    const QHash<QUuid, qsizetype> headers = headerGroups(m_project);
    // Most blocks start no topic: a bitmap of the header blocks' ids spares them the hash lookup.
    const IdFilter maybeHeader(headers.keyBegin(), headers.keyEnd());
    const QList<TranscriptBlock>& blocks = m_project.blocks;
    m_items.reserve(blocks.size() + headers.size());
    for (qsizetype b = 0; b < blocks.size(); ++b) {
        const TranscriptBlock& block = blocks[b];
        // A false result is certain. A true one still needs the hash, because ids whose first
        // field differs by a multiple of 65536 set the same bit.
        if (maybeHeader.mayContain(block.id)) {
            const auto header = headers.constFind(block.id);
            if (header != headers.cend()) {
                // The header goes before its first block's row, and it appears even when that
                // block is deleted and its row is hidden.
                m_items.append(DisplayItem{DisplayItem::Kind::header, *header, m_project.groups[*header].id});
            }
        }
        // Deleted blocks are counted whether shown or not; the tour anchor is the first block that
        // is both speech and kept.
        if (block.isDeleted) {
            ++m_deletedCount;
        } else if (!m_firstSpeech && block.kind == BlockKind::speech) {
            m_firstSpeech = block.id;
        }
        if (view.showDeleted || !block.isDeleted) {
            // The item carries the block's index in the project, which is what row() takes.
            m_items.append(DisplayItem{DisplayItem::Kind::block, b, block.id});
        }
    }
    m_focusOptions = focusOptions(m_project);
    m_micChannels = micChannelInfo(m_project);
    m_trackChannels = trackChannelCount(m_project);

    for (const FocusRegion& region : m_project.videoDesign.focusRegions) {
        // The first region with a given id wins, as in focusName's linear search.
        if (!m_focusNames.contains(region.id)) {
            m_focusNames.insert(region.id, region.name);
        }
    }
    const QList<Marker>& markers = m_project.markers;
    for (qsizetype i = 0; i < markers.size(); ++i) {
        if (markers[i].kind != MarkerKind::topic) {
            m_markersByTime.push_back(i);
        }
    }
    // A stable sort keeps the project order among markers with equal times, so the binary search
    // in row() sees a consistent order.
    std::stable_sort(m_markersByTime.begin(), m_markersByTime.end(),
                     [&](qsizetype a, qsizetype b) { return markers[a].time < markers[b].time; });
}

BlockListModel::RowInputs BlockListModel::row(qsizetype blockIndex) const {
    RowInputs row;
    // An index out of range yields a row with a null block and every other input at its default.
    if (blockIndex < 0 || blockIndex >= m_project.blocks.size()) {
        return row;
    }
    const TranscriptBlock& block = m_project.blocks[blockIndex];
    row.block = &block;
    row.audioPath = audioPath(block, m_context.primaryAudioPath);
    // The null check keeps a player with no current block from matching a block whose id is null.
    row.isCurrent = !m_context.currentBlockID.isNull() && m_context.currentBlockID == block.id;
    row.isSelected = m_view.selectedID && *m_view.selectedID == block.id;
    row.isTranscribing = m_context.transcribingBlockIDs.contains(block.id);
    if (block.focusRegionID) {
        const auto found = m_focusNames.constFind(*block.focusRegionID);
        if (found != m_focusNames.cend()) {
            row.focusLabel = *found;
        }
    }
    row.isTourAnchor = m_firstSpeech && *m_firstSpeech == block.id;

    // Markers with start ≤ time < end, back in project order.
    const QList<Marker>& markers = m_project.markers;
    // The lower bound is the first marker at or after the start, and the loop stops at the first
    // marker at or after the end. For a block 2.0–5.0 with markers at 1.0, 2.0, 4.9 and 5.0, the
    // result is 2.0 and 4.9.
    auto first = std::lower_bound(m_markersByTime.begin(), m_markersByTime.end(), block.start,
                                  [&](qsizetype i, double t) { return markers[i].time < t; });
    std::vector<qsizetype> inside;
    for (auto it = first; it != m_markersByTime.end() && markers[*it].time < block.end; ++it) {
        inside.push_back(*it);
    }
    // Sorting the indexes restores project order for the row.
    std::sort(inside.begin(), inside.end());
    for (qsizetype i : inside) {
        row.markers.append(markers[i]);
    }
    return row;
}

QHash<QUuid, qsizetype> BlockListModel::headerGroups(const CorvaleProject& project) {
    QHash<QUuid, qsizetype> headers;
    headers.reserve(project.groups.size());
    for (qsizetype g = 0; g < project.groups.size(); ++g) {
        const BlockGroup& group = project.groups[g];
        // A group with no blocks gets no header.
        if (!group.blockIDs.isEmpty() && !headers.contains(group.blockIDs.first())) {
            headers.insert(group.blockIDs.first(), g); // the earlier group keeps a shared key
        }
    }
    return headers;
}

QList<BlockListModel::DisplayItem> BlockListModel::displayItems(const CorvaleProject& project,
                                                                bool showDeleted) {
    const QHash<QUuid, qsizetype> headers = headerGroups(project);
    QList<DisplayItem> items;
    items.reserve(project.blocks.size() + headers.size());
    for (qsizetype b = 0; b < project.blocks.size(); ++b) {
        const TranscriptBlock& block = project.blocks[b];
        // The static version skips the lookup only when there are no headers; it builds no bitmap.
        if (!headers.isEmpty()) {
            const auto header = headers.constFind(block.id);
            if (header != headers.cend()) {
                items.append(DisplayItem{DisplayItem::Kind::header, *header, project.groups[*header].id});
            }
        }
        if (showDeleted || !block.isDeleted) {
            items.append(DisplayItem{DisplayItem::Kind::block, b, block.id});
        }
    }
    return items;
}

int BlockListModel::deletedCount(const QList<TranscriptBlock>& blocks) {
    return int(
        std::count_if(blocks.begin(), blocks.end(), [](const TranscriptBlock& b) { return b.isDeleted; }));
}

std::optional<QUuid> BlockListModel::firstSpeechBlockID(const QList<TranscriptBlock>& blocks) {
    for (const TranscriptBlock& block : blocks) {
        if (block.kind == BlockKind::speech && !block.isDeleted) {
            return block.id;
        }
    }
    return std::nullopt;
}

std::optional<QString> BlockListModel::focusName(const CorvaleProject& project,
                                                 const TranscriptBlock& block) {
    if (!block.focusRegionID) {
        return std::nullopt;
    }
    for (const FocusRegion& region : project.videoDesign.focusRegions) {
        if (region.id == *block.focusRegionID) {
            return region.name;
        }
    }
    return std::nullopt;
}

QList<BlockListModel::FocusOption> BlockListModel::focusOptions(const CorvaleProject& project) {
    QList<FocusOption> options;
    const QList<FocusRegion>& regions = project.videoDesign.focusRegions;
    // With no regions the menu is empty, and the automatic entry comes first only when regions
    // exist.
    if (regions.isEmpty()) {
        return options;
    }
    options.append(FocusOption{std::nullopt, automaticFocusName});
    for (const FocusRegion& region : regions) {
        options.append(FocusOption{region.id, region.name});
    }
    return options;
}

int BlockListModel::trackChannelCount(const CorvaleProject& project) {
    // Only the first track counts; a missing count gives 2.
    if (!project.tracks.isEmpty() && project.tracks.first().channelCount) {
        return *project.tracks.first().channelCount;
    }
    return 2;
}

QList<BlockListModel::MicChannel> BlockListModel::micChannelInfo(const CorvaleProject& project) {
    QList<MicChannel> channels;
    if (!project.tracks.isEmpty()) {
        const std::optional<QStringList>& names = project.tracks.first().micNames;
        // Two or more mic names are offered as they stand, each at its position. A single name, or
        // none, falls through to the channel count.
        if (names && names->size() >= 2) {
            for (qsizetype i = 0; i < names->size(); ++i) {
                channels.append(MicChannel{int(i), names->at(i)});
            }
            return channels;
        }
    }
    const int n = trackChannelCount(project);
    // Fewer than three channels, such as stereo, offer no per-microphone gains.
    if (n < 3) {
        return channels;
    }
    const QList<ChannelStrip> strips =
        project.mixerStrips ? *project.mixerStrips : ChannelStrip::defaultStrips(n);
    // At most four channels are offered, named from the mixer strips, else "CH n". For example,
    // six channels and two strips give the two strip names, then "CH 3" and "CH 4".
    for (int i = 0; i < std::min(n, 4); ++i) {
        channels.append(
            MicChannel{i, i < strips.size() ? strips[i].name : QStringLiteral("CH %1").arg(i + 1)});
    }
    return channels;
}

std::optional<QString> BlockListModel::audioPath(const TranscriptBlock& block,
                                                 const std::optional<QString>& primaryAudioPath) {
    // Without a primary recording the result is absent. A block without its own file plays the
    // primary recording.
    if (!primaryAudioPath || !block.sourceFileName) {
        return primaryAudioPath;
    }
    return FileSafety::pathInside(QFileInfo(*primaryAudioPath).path(), *block.sourceFileName);
}
