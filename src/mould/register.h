#pragma once

// Registers the rubber and silver mould stock windows with the window registry.
void registerMouldWindows();
