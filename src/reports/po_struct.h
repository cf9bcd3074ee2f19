#pragma once

#include <QMetaType>
#include <QString>

// The order key the main window hands to the report window as its opening parameter. The texts are
// passed exactly as the controls hold them.
struct po_struct {
    QString yrsr;
    QString potype;
    QString pono;
    QString attn;
    QString cont_metal_type;
};

Q_DECLARE_METATYPE(po_struct)
