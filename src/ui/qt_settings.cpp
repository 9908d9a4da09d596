#include "ui/qt_settings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>

namespace tvx::ui {

namespace {

// The folder's bytes, base64: a name that is not UTF-8 (code page 1251, from an old Windows disk)
// would not survive QSettings as text, which keeps U+FFFD in place of each such byte.
constexpr const char* kLastFolderBytesKey = "LastFolderBytes";
// Where earlier versions kept it, as text; read when the bytes are not there.
constexpr const char* kLastFolderTextKey = "LastFolder";
constexpr const char* kKeepOriginalsKey = "KeepOriginals";

}  // namespace

QtSettings::QtSettings(QSettings::Format format)
    : settings_(format, QSettings::UserScope, QCoreApplication::organizationName(),
                QCoreApplication::applicationName()) {}

std::optional<std::string> QtSettings::LoadLastFolder() {
  const QVariant bytes = settings_.value(QLatin1String(kLastFolderBytesKey));
  if (bytes.isValid()) {
    const auto decoded = QByteArray::fromBase64Encoding(bytes.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
      return std::nullopt;
    return decoded.decoded.toStdString();
  }
  const QVariant text = settings_.value(QLatin1String(kLastFolderTextKey));
  if (!text.isValid())
    return std::nullopt;
  // A name that lost bytes to U+FFFD names no folder; the dialog then starts in the nearest one
  // above it that still is.
  return QFile::encodeName(text.toString()).toStdString();
}

void QtSettings::SaveLastFolder(const std::string& folder) {
  const QByteArray bytes = QByteArray::fromStdString(folder).toBase64();
  settings_.setValue(QLatin1String(kLastFolderBytesKey), QString::fromLatin1(bytes));
  settings_.remove(QLatin1String(kLastFolderTextKey));
  settings_.sync();
}

bool QtSettings::LoadKeepOriginals() {
  return settings_.value(QLatin1String(kKeepOriginalsKey), false).toBool();
}

void QtSettings::SaveKeepOriginals(bool keep) {
  settings_.setValue(QLatin1String(kKeepOriginalsKey), keep);
  settings_.sync();
}

}  // namespace tvx::ui
