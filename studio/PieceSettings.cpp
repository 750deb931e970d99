/*
 * Turns a page's query into checked settings, and back into two forms that reproduce the piece:
 * the arguments of a run and a canonical query. readPieceSettings takes each item once and
 * validates it as it goes. It then normalises the style and checks the key against that style's
 * mode. pieceArguments and pieceQuery write the settings in a fixed order and omit optional ones
 * left empty, zero or false. pieceCommandLine puts the program's name before the arguments.
 */
#include "PieceSettings.h"

#include <algorithm>

namespace
{
// A whole number written in decimal digits (one leading minus sign where
// `least` is negative), within [least, most].
std::optional<qint64> numberIn(const QString& text, qint64 least, qint64 most)
{
    // A minus sign is stripped only when negatives are allowed; otherwise it fails the digit test,
    // so "-3" is refused for bars. Allowing at most ten digits keeps the value well inside qint64
    // before the range check.
    const QString digits = text.startsWith(u'-') && least < 0 ? text.mid(1) : text;
    if (digits.isEmpty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const qint64 number = text.toLongLong();
    if (number < least || number > most)
        return std::nullopt;
    return number;
}

bool isFlag(const QString& text)
{
    // An empty value is both a valid flag and true, so a bare "opening" item turns the opening on.
    return text == u"1" || text == u"0" || text == u"true" || text == u"false" || text.isEmpty();
}

bool flagValue(const QString& text)
{
    return text == u"1" || text == u"true" || text.isEmpty();
}

// "a, b, c and d".
QString listed(const QStringList& names)
{
    // No names give an empty text and one name gives itself; three give "a, b and c".
    if (names.size() < 2)
        return names.join(QString());
    return names.first(names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
}
}

SettingsReading readPieceSettings(const QUrlQuery& query, const StyleMenu& menu)
{
    PieceSettings settings;
    QStringList seen;
    for (const auto& [name, encoded] : query.queryItems(QUrl::FullyDecoded))
    {
        const QString& value = encoded;
        // Names are compared after decoding, so a setting spelled twice in different encodings is
        // still caught. In messages the name is cut to 40 characters.
        if (seen.contains(name))
            return {std::nullopt, QStringLiteral("The setting \"%1\" is given twice.").arg(name.left(40))};
        seen.append(name);
        if (name == u"bars")
        {
            // Read with a wide range first, so a malformed or huge value gets the same message as
            // one past studioMaxBars.
            const std::optional<qint64> bars = numberIn(value, 0, 1 << 30);
            if (!bars || *bars < 1 || *bars > studioMaxBars)
                return {std::nullopt,
                        QStringLiteral("The length must be a whole number of bars from 1 to %1.").arg(studioMaxBars)};
            settings.bars = static_cast<int>(*bars);
        }
        else if (name == u"seed")
        {
            const std::optional<qint64> seed = numberIn(value, -2147483648LL, 2147483647LL);
            if (!seed)
                return {std::nullopt,
                        QStringLiteral("The seed must be a whole number from -2147483648 to 2147483647.")};
            settings.seed = *seed;
        }
        else if (name == u"style")
        {
            // An empty style is allowed and means the default. An unknown style is answered with a
            // message listing every style in the menu.
            if (!value.isEmpty() && findStyle(menu, value) == nullptr)
            {
                QStringList names;
                for (const StudioStyle& style : menu.styles)
                    names << style.name;
                return {std::nullopt, QStringLiteral("The style must be one of %1.").arg(listed(names))};
            }
            settings.style = value;
        }
        else if (name == u"key")
            settings.key = value.left(8); // checked below, against the style's mode
        else if (name == u"tempo")
        {
            // An empty value gives 0 rather than an error; any other value must fall between 40
            // and 240.
            const std::optional<qint64> tempo = value.isEmpty() ? std::optional<qint64>{0} : numberIn(value, 40, 240);
            if (!tempo)
                return {std::nullopt, QStringLiteral("The tempo must be a whole number from 40 to 240.")};
            settings.tempo = static_cast<int>(*tempo);
        }
        else if (name == u"form")
        {
            // An empty form passes; lowercase letters are refused, so "aaba" fails.
            if (value.size() > 64 ||
                !std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; }))
                return {std::nullopt, QStringLiteral("The form must be up to 64 capital letters A to Z, such as AABA.")};
            settings.form = value;
        }
        else if (name == u"opening" || name == u"ending")
        {
            if (!isFlag(value))
                return {std::nullopt, QStringLiteral("The %1 must be 1 or 0.").arg(name)};
            (name == u"opening" ? settings.opening : settings.ending) = flagValue(value);
        }
        else
            return {std::nullopt, QStringLiteral("The setting \"%1\" is not known.").arg(name.left(40))};
    }

    // The default style is no option at all; a key is one of the style's mode.
    const StudioStyle* style = findStyle(menu, settings.style);
    // Naming the first style is treated like naming none: both clear the name, so they give one
    // query and one command line. With an empty menu no style is found, and major keys apply.
    if (!menu.styles.isEmpty() && (settings.style.isEmpty() || style == &menu.styles.first()))
    {
        style = &menu.styles.first();
        settings.style.clear();
    }
    const bool minor = style != nullptr && style->minor;
    // The key is checked only after the whole query is read, because the style that decides its
    // mode may come later in the query.
    if (!settings.key.isEmpty() && !keyNames(minor).contains(settings.key))
    {
        const QString keys = listed(keyNames(minor));
        return {std::nullopt, style == nullptr
                                  ? QStringLiteral("The key must be one of %1.").arg(keys)
                                  : QStringLiteral("The %1 style is in %2: the key must be one of %3.")
                                        .arg(style->name, minor ? QStringLiteral("minor") : QStringLiteral("major"), keys)};
    }
    return {settings, {}};
}

QStringList pieceArguments(const PieceSettings& settings)
{
    QStringList arguments;
    if (!settings.style.isEmpty())
        arguments << QStringLiteral("--style") << settings.style;
    if (settings.opening)
        arguments << QStringLiteral("--opening");
    if (settings.ending)
        arguments << QStringLiteral("--ending");
    if (!settings.key.isEmpty())
        arguments << QStringLiteral("--key") << settings.key;
    if (settings.tempo != 0)
        arguments << QStringLiteral("--tempo") << QString::number(settings.tempo);
    if (!settings.form.isEmpty())
        arguments << QStringLiteral("--form") << settings.form;
    // The output names, the bar count and the seed are always written, after every option.
    arguments << QStringLiteral("--score") << QStringLiteral("piece.mxl") << QStringLiteral("--audio")
              << QStringLiteral("piece.ogg") << QStringLiteral("piece.mid") << QString::number(settings.bars)
              << QString::number(settings.seed);
    return arguments;
}

QString pieceCommandLine(const PieceSettings& settings)
{
    QStringList words{QStringLiteral("palimora")};
    for (const QString& argument : pieceArguments(settings))
        words << argument;
    return words.join(u' ');
}

QString pieceQuery(const PieceSettings& settings)
{
    QUrlQuery query;
    // Bars and seed are always written, and the flags only when set, as "1", so reading the query
    // back gives equal settings.
    query.addQueryItem(QStringLiteral("bars"), QString::number(settings.bars));
    query.addQueryItem(QStringLiteral("seed"), QString::number(settings.seed));
    if (!settings.style.isEmpty())
        query.addQueryItem(QStringLiteral("style"), settings.style);
    if (!settings.key.isEmpty())
        query.addQueryItem(QStringLiteral("key"), settings.key);
    if (settings.tempo != 0)
        query.addQueryItem(QStringLiteral("tempo"), QString::number(settings.tempo));
    if (!settings.form.isEmpty())
        query.addQueryItem(QStringLiteral("form"), settings.form);
    if (settings.opening)
        query.addQueryItem(QStringLiteral("opening"), QStringLiteral("1"));
    if (settings.ending)
        query.addQueryItem(QStringLiteral("ending"), QStringLiteral("1"));
    return query.toString(QUrl::FullyEncoded);
}
