// Headers nearly every test reads, compiled once per test program to shorten the build.
// Nothing may rely on them: every test still includes what it uses.
#include "Engine.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
