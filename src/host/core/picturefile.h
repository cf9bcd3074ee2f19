#pragma once

#include <QByteArray>

#include "host/core/result.h"

namespace host {

// Whether a file's content is a picture the workbook writer can embed: PNG, JPEG, GIF or BMP, told
// by its signature as the writer tells it, with a header that gives its size, and whole (it
// decodes). The failure is the reason, worded to follow "it": "is not a PNG, JPEG, GIF or BMP
// picture", "is a damaged PNG picture".
Result checkPicture(const QByteArray& data);

}  // namespace host
