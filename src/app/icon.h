#pragma once

#include <QIcon>
#include <QImage>

// The program's own icon, drawn rather than shipped: a gold ring with a stone, at the sizes window
// frames and task bars ask for. Every window takes it from the application.
QIcon applicationIcon();

// The same drawing at one size; the build writes it out as the installed icon files.
QImage applicationIconImage(int size);
