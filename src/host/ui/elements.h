#pragma once

#include <QByteArray>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QVariant>

namespace host {

// A picture element of a report: shows the picture whose bytes it is given.
class PictureElement : public QLabel {
    Q_OBJECT
public:
    explicit PictureElement(const QString& name, QWidget* parent = nullptr);
    // 1 when the bytes hold a picture, -1 otherwise (the shown picture then stays as it was).
    Q_INVOKABLE int setpicture(const QByteArray& bytes);
    const QPixmap& picture() const { return picture_; }

private:
    QPixmap picture_;
};

// A report element reached by name at run time: object("aa").call("setpicture", bytes). The method
// is looked up when it is called; a missing one is a runtime error.
class ReportObject {
public:
    ReportObject(QObject* target, const QString& name) : target_(target), name_(name) {}
    QVariant call(const QString& method, const QVariant& arg = QVariant()) const;

private:
    QObject* target_;
    QString name_;
};

}  // namespace host
