#pragma once

#include <QIcon>

// The program's own icon, drawn rather than shipped: a gold ring with a stone, at the sizes window
// frames and task bars ask for. Every window takes it from the application.
QIcon applicationIcon();
