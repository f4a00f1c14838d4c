/*
 * Edits the project's topic groups by turning them into a map from block position to title,
 * changing that map, and rebuilding every group from it over project.blocks. boundaryMap and
 * rebuildGroups make that round trip. addTopicAt and deleteTopic wrap it and then regenerate the
 * markers, which must come after rebuildGroups so they see the new groups. firstBlock and setTitle
 * read or change a single group in place.
 */
#include "video/design/TopicEdits.h"

#include "editor/EditorRules.h"

#include <QSet>

namespace TopicEdits {

namespace {

// Linear scan in list order; -1 when the id is absent, which callers treat as a block not in the
// project.
int indexOf(const QList<TranscriptBlock>& blocks, const QUuid& id) {
    for (int i = 0; i < blocks.size(); ++i) {
        if (blocks[i].id == id) {
            return i;
        }
    }
    return -1;
}

} // namespace

QMap<int, QString> boundaryMap(const CorvaleProject& project, const std::optional<QUuid>& excluding) {
    QMap<int, QString> map;
    for (const BlockGroup& group : project.groups) {
        // A group without blocks has no start, so it adds no boundary.
        if ((excluding && group.id == *excluding) || group.blockIDs.isEmpty()) {
            continue;
        }
        // A group whose first listed id is no longer among the blocks adds no boundary, so its
        // blocks fall into the topic before it on rebuild.
        const int index = indexOf(project.blocks, group.blockIDs.first());
        if (index >= 0) {
            map[index] = group.title;
        }
    }
    return map;
}

void rebuildGroups(QMap<int, QString> map, const QList<TranscriptBlock>& blocks, CorvaleProject& project) {
    const int n = int(blocks.size());
    if (n == 0 || map.isEmpty()) {
        project.groups.clear();
        return;
    }
    // The earliest boundary's title moves to position 0 so the leading blocks are covered: {2:"A",
    // 5:"B"} over 8 blocks becomes {0:"A", 5:"B"}, giving groups 0–4 and 5–7.
    if (!map.contains(0)) {
        const int first = map.firstKey();
        map[0] = map.take(first);
    }
    const QList<int> starts = map.keys(); // ascending
    QList<BlockGroup> groups;
    for (int i = 0; i < starts.size(); ++i) {
        const int s = starts[i];
        const int e = i + 1 < starts.size() ? starts[i + 1] : n;
        if (e <= s || s >= n) {
            continue;
        }
        BlockGroup group;
        group.id = QUuid::createUuid();
        group.title = map.value(s);
        for (int b = s; b < e; ++b) {
            group.blockIDs.append(blocks[b].id);
        }
        groups.append(group);
    }
    project.groups = groups;
}

void addTopicAt(CorvaleProject& project, const QUuid& blockID) {
    const int index = indexOf(project.blocks, blockID);
    if (index < 0) {
        return;
    }
    QMap<int, QString> map = boundaryMap(project, std::nullopt);
    // An existing topic at this block keeps its title rather than being renamed.
    if (!map.contains(index)) {
        map[index] = newTopicTitle;
    }
    rebuildGroups(map, project.blocks, project);
    EditorRules::regenerateTopicMarkers(project);
}

void deleteTopic(CorvaleProject& project, const QUuid& groupID) {
    // Leaving this group's start out of the map merges its blocks into the topic before it; for
    // the first topic, rebuildGroups moves the next start to 0.
    rebuildGroups(boundaryMap(project, groupID), project.blocks, project);
    EditorRules::regenerateTopicMarkers(project);
}

std::optional<TranscriptBlock> firstBlock(const CorvaleProject& project, const BlockGroup& group) {
    // The set gives constant-time membership while blocks are walked in project order, not in the
    // group's listed order.
    const QSet<QUuid> ids(group.blockIDs.begin(), group.blockIDs.end());
    for (const TranscriptBlock& block : project.blocks) {
        if (ids.contains(block.id) && !block.isDeleted) {
            return block;
        }
    }
    // Reached only when every block of the group is deleted.
    for (const TranscriptBlock& block : project.blocks) {
        if (ids.contains(block.id)) {
            return block;
        }
    }
    return std::nullopt;
}

bool setTitle(CorvaleProject& project, const QUuid& groupID, const QString& title) {
    for (BlockGroup& group : project.groups) {
        if (group.id == groupID) {
            group.title = title;
            return true;
        }
    }
    return false;
}

} // namespace TopicEdits
