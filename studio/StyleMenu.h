// The styles the studio offers, as the composer itself tells them: names and
// sentences from its --list-styles, and each style's mode found by asking it
// for a one-beat piece in a major and in a minor key, of which it takes only
// the one in the style's mode. Read once when the studio starts, so that a
// style added to the program shows in the page with nothing copied here.
#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

struct StudioStyle
{
    QString name;     // what --style takes: "nocturne"
    QString sentence; // how it sounds
    bool minor = false;
};

struct StyleMenu
{
    QList<StudioStyle> styles; // the default first, as the program lists them
};

// The style named `name`, or null.
const StudioStyle* findStyle(const StyleMenu& menu, const QString& name);

// The keys --key takes for a style in minor or in major, in the order the
// program's help lists them: "C", "Db", ... or "Cm", "C#m", ...
QStringList keyNames(bool minor);

// The styles of `program`, or nothing, with the reason in `error`.
std::optional<StyleMenu> readStyleMenu(const QString& program, QString& error);

// The menu as the page reads it (GET /styles.json): {"styles": [{"name",
// "sentence", "mode"}...], "keys": {"major": [...], "minor": [...]}}.
QByteArray styleMenuJson(const StyleMenu& menu);
