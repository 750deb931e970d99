#include "PieceSettings.h"

#include <algorithm>
#include <array>

namespace
{
const std::array keyNames{u"C", u"Db", u"D", u"Eb", u"E", u"F", u"F#", u"Gb", u"G", u"Ab", u"A", u"Bb", u"B"};

// A whole number written in decimal digits (one leading minus sign where
// `least` is negative), within [least, most].
std::optional<qint64> numberIn(const QString& text, qint64 least, qint64 most)
{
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
    return text == u"1" || text == u"0" || text == u"true" || text == u"false" || text.isEmpty();
}

bool flagValue(const QString& text)
{
    return text == u"1" || text == u"true" || text.isEmpty();
}
}

SettingsReading readPieceSettings(const QUrlQuery& query)
{
    PieceSettings settings;
    QStringList seen;
    for (const auto& [name, encoded] : query.queryItems(QUrl::FullyDecoded))
    {
        const QString& value = encoded;
        if (seen.contains(name))
            return {std::nullopt, QStringLiteral("The setting \"%1\" is given twice.").arg(name.left(40))};
        seen.append(name);
        if (name == u"bars")
        {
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
        else if (name == u"key")
        {
            if (!value.isEmpty() && std::find(keyNames.begin(), keyNames.end(), value) == keyNames.end())
                return {std::nullopt,
                        QStringLiteral("The key must be one of C, Db, D, Eb, E, F, F#, Gb, G, Ab, A, Bb and B.")};
            settings.key = value;
        }
        else if (name == u"tempo")
        {
            const std::optional<qint64> tempo = value.isEmpty() ? std::optional<qint64>{0} : numberIn(value, 40, 240);
            if (!tempo)
                return {std::nullopt, QStringLiteral("The tempo must be a whole number from 40 to 240.")};
            settings.tempo = static_cast<int>(*tempo);
        }
        else if (name == u"form")
        {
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
    return {settings, {}};
}

QStringList pieceArguments(const PieceSettings& settings)
{
    QStringList arguments;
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
    query.addQueryItem(QStringLiteral("bars"), QString::number(settings.bars));
    query.addQueryItem(QStringLiteral("seed"), QString::number(settings.seed));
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
