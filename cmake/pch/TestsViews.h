// Headers nearly every widget test reads, compiled once per test program to shorten the build.
// Nothing may rely on them: every test still includes what it uses.
#include "Tests.h"
#include "Views.h"

#include <QTest>
