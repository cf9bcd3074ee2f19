#pragma once

// Registers w_porpt and w_printf with the window registry.
void registerPorptWindows();
