#pragma once

// Registers the main window's class with the window registry.
void registerMainWindows();
