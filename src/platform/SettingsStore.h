#pragma once

#include <QString>

namespace scrivio
{

// The per-user settings store: text values by application, section and key, kept in one INI file
// per application under the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config), in
// the folder "scrivio". The location is worked out and the file read at each call, so a change of
// XDG_CONFIG_HOME, or of the file by another program, applies to the next call. Sections and keys
// are matched without regard to case; a value keeps the text, and the case, it was saved with.
// A file larger than kMaxFileBytes is neither read (every read gives its default) nor replaced.
class SettingsStore
{
public:
    // The settings of the control and its windows are a few kilobytes.
    static constexpr qint64 kMaxFileBytes = qint64(1) << 20;

    QString read(
        const QString &application, const QString &section, const QString &key, const QString &defaultValue = {}) const;
    // A value already stored as given (the same text, case included) is left alone: the file is not
    // written.
    void save(const QString &application, const QString &section, const QString &key, const QString &value);

    // "True" or "False" in any case; anything else (or nothing stored) gives the default.
    bool readBool(const QString &application, const QString &section, const QString &key, bool defaultValue) const;
    // Writes "True" or "False".
    void saveBool(const QString &application, const QString &section, const QString &key, bool value);

    // The file that holds an application's settings at this moment.
    static QString filePath(const QString &application);
};

} // namespace scrivio
