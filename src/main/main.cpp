// The zephil-studio program: the shell runs the application.

#include "shell/views/ApplicationEntry.h"

int main(int argc, char* argv[]) {
    return ApplicationEntry::run(argc, argv);
}
