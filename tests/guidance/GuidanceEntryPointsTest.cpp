#include "guidance/GuidanceEntryPoints.h"

#include <gtest/gtest.h>

TEST(GuidanceEntryPoints, NotifyCommandIdentifier) {
    const std::pair<QStringList, QString> cases[] = {
        {{"zephil-studio", "--notify", "live-r1-60"}, "live-r1-60"},
        {{"zephil-studio", "--notify=edit-nudge-2"}, "edit-nudge-2"},
        {{"zephil-studio", "--notify"}, ""},
        {{"zephil-studio", "project.corvale"}, ""},
    };
    for (const auto& [arguments, id] : cases) {
        EXPECT_EQ(GuidanceEntryPoints::notifyCommandId(arguments), id) << arguments.join(' ').toStdString();
    }
}
