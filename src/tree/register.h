#pragma once

// Registers the tree window's class with the window registry.
void registerTreeWindows();
