/*
 * Shows a report's picture element and calls a report element's methods by name through Qt's
 * meta-object system.
 */
#include "host/ui/elements.h"

#include <QMetaMethod>

#include "host/core/errors.h"

namespace host {

PictureElement::PictureElement(const QString& name, QWidget* parent) : QLabel(parent) {
    setObjectName(name);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::Box);
    setMinimumSize(64, 64);
}

int PictureElement::setpicture(const QByteArray& bytes) {
    QPixmap p;
    if (!p.loadFromData(bytes))
        return -1;
    picture_ = p;
    // The pixmap is scaled to the label's size at load time, while picture_ keeps the unscaled
    // original.
    setPixmap(p.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return 1;
}

QVariant ReportObject::call(const QString& method, const QVariant& arg) const {
    const QMetaObject* mo = target_->metaObject();
    // Starting at methodOffset searches only the methods the target's own class declares, not
    // those inherited from QLabel or QObject.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        // The name matches without regard to case, so "SetPicture" finds setpicture.
        if (QString::fromLatin1(m.name()).compare(method, Qt::CaseInsensitive) != 0)
            continue;
        // An invalid arg means a method with no parameters is wanted; any other parameter count is
        // skipped.
        if (m.parameterCount() != (arg.isValid() ? 1 : 0))
            continue;
        QVariant converted = arg;
        if (arg.isValid() && !converted.convert(QMetaType(m.parameterType(0))))
            break;
        int result = 0;
        bool ok = false;
        if (m.parameterCount() == 0)
            ok = m.invoke(target_, Qt::DirectConnection, Q_RETURN_ARG(int, result));
        else
            ok = m.invoke(target_, Qt::DirectConnection, Q_RETURN_ARG(int, result),
                          QGenericArgument(converted.metaType().name(), converted.constData()));
        if (!ok)
            break;
        return result;
    }
    // Reached when no method matches, or when the argument conversion or the invoke fails.
    throw RuntimeError(QStringLiteral("Error calling external object function %1 of %2").arg(method, name_));
}

}  // namespace host
