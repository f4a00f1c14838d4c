// The zephil-studio program: the shell runs the application.

#include "platform/LeakCheckSupport.h"
#include "shell/views/ApplicationEntry.h"

int main(int argc, char* argv[]) {
    LeakCheckSupport::keepLibrariesWhenTheApplicationCloses();
    return ApplicationEntry::run(argc, argv);
}
