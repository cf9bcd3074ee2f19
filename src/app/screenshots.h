#pragma once

// Documentation screenshots (scripts/screenshots): with KAVELRPT_SCREENSHOT_DIR set, shortly after
// start-up the program photographs its main window and the report preview of the order named by
// KAVELRPT_SCREENSHOT_ORDER into that folder and ends. Without it, nothing happens.
void scheduleScreenshots();
