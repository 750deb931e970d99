/*
 * Builds the style menu by running the composer. It first runs --list-styles and parses one "name,
 * tab, sentence" line per style. It then starts two one-beat trial runs per style, in the first
 * major key and the first minor key, all at once, and waits for them in order. A style's mode is
 * the one whose trial succeeds. startRun and succeeded split each run into starting and waiting,
 * which lets the trials overlap.
 */
#include "StyleMenu.h"

#include <memory>
#include <span>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "MajorKeys.h"

namespace
{
// Each wait is capped at 120000 ms; since the trials are waited for in turn, the total can exceed
// that.
constexpr int runLimitMs = 120000; // a run that lists or composes one beat; slow only under a debugger

// A run of `program` with `arguments`, its console thrown away but its
// standard output kept when `keepOutput`.
std::unique_ptr<QProcess> startRun(const QString& program, const QStringList& arguments, bool keepOutput)
{
    auto run = std::make_unique<QProcess>();
    run->setProgram(program);
    run->setArguments(arguments);
    // With standard input on the null device, a run never blocks on input; its errors are
    // discarded.
    run->setStandardInputFile(QProcess::nullDevice());
    run->setStandardErrorFile(QProcess::nullDevice());
    if (!keepOutput)
        run->setStandardOutputFile(QProcess::nullDevice());
    run->start();
    return run;
}

// True when the run ended by itself with status 0.
bool succeeded(QProcess& run)
{
    // This also returns false for a run that never started. A run that overruns is killed and
    // waited for again so that it is reaped.
    if (!run.waitForFinished(runLimitMs))
    {
        run.kill();
        run.waitForFinished();
        return false;
    }
    return run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

// A one-beat piece of `style` in `key`, written to the null device: the
// program refuses, before composing, a key whose mode is not the style's.
std::unique_ptr<QProcess> startKeyTrial(const QString& program, const QString& style, const QString& key)
{
    return startRun(program,
                    {QStringLiteral("-q"), QStringLiteral("--style"), style, QStringLiteral("--key"), key,
                     QStringLiteral("-"), QStringLiteral("1"), QStringLiteral("1")},
                    false);
}
}

// Linear search, first match; the pointer stays valid only while `menu.styles` is unchanged.
const StudioStyle* findStyle(const StyleMenu& menu, const QString& name)
{
    for (const StudioStyle& style : menu.styles)
        if (style.name == name)
            return &style;
    return nullptr;
}

QStringList keyNames(bool minor)
{
    QStringList names;
    // Each name is copied by its stored size as Latin-1 from the minor or the major table.
    for (const MajorKey& key : minor ? std::span<const MajorKey>(minorKeys) : std::span<const MajorKey>(majorKeys))
        names << QString::fromLatin1(key.name.data(), static_cast<qsizetype>(key.name.size()));
    return names;
}

std::optional<StyleMenu> readStyleMenu(const QString& program, QString& error)
{
    const std::unique_ptr<QProcess> listing = startRun(program, {QStringLiteral("--list-styles")}, true);
    if (!succeeded(*listing))
    {
        error = QStringLiteral("%1 --list-styles did not list the styles").arg(program);
        return std::nullopt;
    }
    StyleMenu menu;
    for (const QString& line : QString::fromUtf8(listing->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
    {
        const qsizetype tab = line.indexOf(u'\t');
        const QString name = line.left(tab).trimmed();
        // A missing tab (-1) or a leading one (0), an empty name, or a repeated name all reject
        // the whole listing: "nocturne\tSoft." gives the name "nocturne" and the sentence "Soft.".
        if (tab <= 0 || name.isEmpty() || findStyle(menu, name) != nullptr)
        {
            error = QStringLiteral("%1 --list-styles wrote the line \"%2\", not a new name, a tab and a sentence")
                        .arg(program, line.left(80));
            return std::nullopt;
        }
        menu.styles.append({name, line.mid(tab + 1).trimmed(), false});
    }
    if (menu.styles.isEmpty())
    {
        error = QStringLiteral("%1 --list-styles listed no style").arg(program);
        return std::nullopt;
    }

    // Every trial at once: they take a moment each, mostly in starting up.
    std::vector<std::pair<std::unique_ptr<QProcess>, std::unique_ptr<QProcess>>> trials;
    for (const StudioStyle& style : menu.styles)
        trials.emplace_back(startKeyTrial(program, style.name, keyNames(false).first()),
                            startKeyTrial(program, style.name, keyNames(true).first()));
    for (qsizetype k = 0; k < menu.styles.size(); ++k)
    {
        const bool major = succeeded(*trials[static_cast<std::size_t>(k)].first);
        const bool minor = succeeded(*trials[static_cast<std::size_t>(k)].second);
        // Exactly one trial must succeed; success in both or in neither leaves the mode unknown.
        if (major == minor)
        {
            error = QStringLiteral("%1 composes the %2 style in %3: its mode cannot be told")
                        .arg(program, menu.styles[k].name,
                             major ? QStringLiteral("both C and Cm") : QStringLiteral("neither C nor Cm"));
            return std::nullopt;
        }
        menu.styles[k].minor = minor;
    }
    return menu;
}

QByteArray styleMenuJson(const StyleMenu& menu)
{
    QJsonArray styles;
    for (const StudioStyle& style : menu.styles)
        styles.append(QJsonObject{{QStringLiteral("name"), style.name},
                                  {QStringLiteral("sentence"), style.sentence},
                                  {QStringLiteral("mode"), style.minor ? QStringLiteral("minor") : QStringLiteral("major")}});
    // The key lists are the same for every style; the page picks a list by the style's "mode".
    const QJsonObject keys{{QStringLiteral("major"), QJsonArray::fromStringList(keyNames(false))},
                           {QStringLiteral("minor"), QJsonArray::fromStringList(keyNames(true))}};
    return QJsonDocument(QJsonObject{{QStringLiteral("styles"), styles}, {QStringLiteral("keys"), keys}})
        .toJson(QJsonDocument::Compact);
}
