#include "host/core/log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "host/core/platform.h"
#include "host/core/settings.h"

namespace host {
namespace failurelog {

namespace {
constexpr qint64 kMaxSize = 1000 * 1000;  // under 1 MB

bool g_enabled = false;
std::function<QString()>& namer() {
    static std::function<QString()> n;
    return n;
}
thread_local const HandlerScope* t_scope = nullptr;

// Each line of a value on its own line, indented under its label.
QString field(const QString& label, const QString& value) {
    if (value.isEmpty())
        return QString();
    QString lines = value;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\n'), QLatin1String("\n    "));
    return QStringLiteral("  %1: %2\n").arg(label, lines);
}
}  // namespace

QString path() {
    return QDir(platform::logFolder()).filePath(QStringLiteral("kavelrpt.log"));
}

void setEnabled(bool on) {
    g_enabled = on;
}
bool enabled() {
    return g_enabled;
}

void setWindowNamer(std::function<QString()> n) {
    namer() = std::move(n);
}

HandlerScope::HandlerScope(const QString& window, const QString& handler)
    : window_(window), handler_(handler), outer_(t_scope) {
    t_scope = this;
}
HandlerScope::~HandlerScope() {
    t_scope = outer_;
}

QString currentPlace() {
    if (t_scope)
        return t_scope->handler_.isEmpty()
                   ? t_scope->window_
                   : QStringLiteral("%1, %2").arg(t_scope->window_, t_scope->handler_);
    return namer() ? namer()() : QString();
}

QString withoutPassword(const QString& text) {
    static const QString mask = QStringLiteral("********");
    QString out = text;
    // A password inside a connection string (ODBC PWD=, libpq password=) up to its separator.
    static const QRegularExpression keyed(QStringLiteral(R"(\b(pwd|password)\s*=\s*(\{[^}]*\}|[^;\s]*))"),
                                          QRegularExpression::CaseInsensitiveOption);
    out.replace(keyed, QStringLiteral("\\1=") + mask);
    const QString pass = settings().logPass;
    if (pass.isEmpty())
        return out;
    if (pass.size() >= 4) {
        out.replace(pass, mask);
    } else {
        // A very short password is masked where it stands as a word of its own; masking every
        // occurrence of one letter would leave nothing readable, and is no more secret for it.
        const QRegularExpression word(
            QStringLiteral("(?<![\\w])%1(?![\\w])").arg(QRegularExpression::escape(pass)));
        out.replace(word, mask);
    }
    return out;
}

void write(const QString& title, const QString& text, const QString& details, const QString& window) {
    if (!g_enabled)
        return;
    const QString file = path();
    const QFileInfo info(file);
    if (!QDir().mkpath(info.absolutePath()))
        return;
    const QString program =
        QCoreApplication::instance() ? QCoreApplication::applicationName() : QStringLiteral("kavelrpt");
    const QString place = window.isEmpty() ? currentPlace() : window;
    QString entry = QStringLiteral("[%1] %2 (pid %3)%4\n")
                        .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), program)
                        .arg(QCoreApplication::applicationPid())
                        .arg(place.isEmpty() ? QString() : QStringLiteral(", window ") + place);
    entry += field(QStringLiteral("title"), withoutPassword(title));
    entry += field(QStringLiteral("text"), withoutPassword(text));
    entry += field(QStringLiteral("details"), withoutPassword(details));
    const QByteArray bytes = entry.toUtf8();
    // Rotation: the full file is kept once as kavelrpt.log.1. Renaming is atomic, so two programs
    // writing at once lose at most the other's older part, never mix lines.
    if (info.exists() && info.size() + bytes.size() > kMaxSize) {
        const QString old = file + QStringLiteral(".1");
        QFile::remove(old);
        QFile::rename(file, old);
    }
    QFile f(file);
    const bool created = !QFileInfo::exists(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    if (created)  // what went wrong on a clerk's desk is the clerk's own
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(bytes);  // one write to a file opened for appending: entries never interleave
}

}  // namespace failurelog

namespace {
bool isFailureIcon(Icon icon) {
    return icon == Icon::StopSign || icon == Icon::Exclamation;
}
}  // namespace

void LoggingDialogs::messageBox(const QString& title, const QString& text, Icon icon,
                                const QString& details) {
    if (isFailureIcon(icon))
        failurelog::write(title, text, details);
    inner_.messageBox(title, text, icon, details);
}

void LoggingDialogs::failureBox(const QString& title, const QString& text, Icon icon,
                                const QString& details) {
    failurelog::write(title, text, details);
    inner_.failureBox(title, text, icon, details);
}

}  // namespace host
