// Headers nearly every screen source reads, compiled once per library to shorten the build.
// Nothing may rely on them: every source still includes what it uses.
#include "Engine.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
