/*
 * Two values, a folder name and a yes/no choice, are kept in the user's QSettings store. The
 * organisation and application names are read once, on construction, so SetUpApplication must have
 * run before one of these is made. Each save writes through at once, and a load finds a default
 * when nothing was stored.
 */
#include "ui/qt_settings.h"

#include <QCoreApplication>
#include <QFile>

namespace tvx::ui {

namespace {

constexpr const char* kLastFolderKey = "LastFolder";
constexpr const char* kKeepOriginalsKey = "KeepOriginals";

}  // namespace

QtSettings::QtSettings(QSettings::Format format)
    : settings_(format, QSettings::UserScope, QCoreApplication::organizationName(),
                QCoreApplication::applicationName()) {}

std::optional<std::string> QtSettings::LoadLastFolder() {
  const QVariant value = settings_.value(QLatin1String(kLastFolderKey));
  if (!value.isValid())
    return std::nullopt;
  // Kept as text; a name that is not in the locale's encoding comes back as it went in.
  return QFile::encodeName(value.toString()).toStdString();
}

void QtSettings::SaveLastFolder(const std::string& folder) {
  settings_.setValue(QLatin1String(kLastFolderKey), QFile::decodeName(folder.c_str()));
  // Written out now rather than when QSettings next gets to it, so a later crash does not lose it.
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
