#pragma once

// Registers the stock and price tool windows with the window registry.
void registerToolsWindows();
