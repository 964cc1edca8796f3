/*
 * Parses vestrima-cli command lines against the command table into a TCommandLine or TCommandArgs,
 * and throws TUsageError for anything the table does not allow. TReader goes over the words once.
 * "--" ends option reading, and long and short options go through option(), which looks in the
 * line's own options (only when the reader takes them) and then in the command's. take() checks
 * each value against its rule and stores flags and values by long name. The first positional word
 * names the command and fixes spec; later ones become words. checkComplete() must follow read(),
 * because only then are the word count, the required options and the port words known.
 */
#include "app/cli/cli_arguments.h"

#include "config/excerpt.h"
#include "history/history_store.h"
#include "link/port_directory.h"

#include <algorithm>

#include <QDate>

#include <cmath>

namespace {

// Every parse failure leaves through this one throw, so callers catch a single TUsageError type.
[[noreturn]] void usage(const QString& message) {
    throw TUsageError{message};
}

// Only long names are collected; they are the candidates for the "did you mean" suggestion.
QStringList namesOf(const std::vector<TOptionSpec>& options) {
    QStringList names;
    for (const TOptionSpec& o : options)
        names << o.name;
    return names;
}

// Matches the long or the short name and returns a pointer into the vector itself, so take() can
// tell a global entry by its address; an empty shortName never matches.
const TOptionSpec* findOption(const std::vector<TOptionSpec>& options, const QString& word) {
    for (const TOptionSpec& o : options) {
        if (word == o.name || (!o.shortName.isEmpty() && word == o.shortName))
            return &o;
    }
    return nullptr;
}

// Why value does not suit the option; empty when it does.
QString ruleProblem(const TOptionSpec& o, const QString& value) {
    // Each rule kind returns either nothing (the value fits) or one message; the value in a
    // message is shortened with excerpt().
    switch (o.rule.kind) {
    case TValueRule::Any:
        return {};
    case TValueRule::Text:
        // A value of only spaces counts as missing, so "--technician ' '" is refused like an empty
        // one.
        return value.trimmed().isEmpty() ? QStringLiteral("%1 needs a value (%2)")
                                               .arg(o.name, o.value ? o.value->name : QString())
                                         : QString();
    case TValueRule::Date:
        return QDate::fromString(value, QStringLiteral("yyyy-MM-dd")).isValid()
                   ? QString()
                   : QStringLiteral("%1 takes a date as YYYY-MM-DD, not \"%2\"")
                         .arg(o.name, excerpt(value));
    case TValueRule::Decimal: {
        bool ok = false;
        // Parsing alone is not enough: NaN and infinity parse but fail isfinite, and both bounds
        // are inclusive, so with low 0 and high 1 "1" passes and "1.01" fails.
        const double v = value.toDouble(&ok);
        if (ok && std::isfinite(v) && v >= o.rule.low && v <= o.rule.high)
            return {};
        return QStringLiteral("%1 takes a number from %2 to %3, not \"%4\"")
            .arg(o.name)
            .arg(o.rule.low)
            .arg(o.rule.high)
            .arg(excerpt(value));
    }
    case TValueRule::Whole: {
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        // toLongLong would accept "+5" and " 5", so both are refused here; "-3" passes when low is
        // at most -3. The bounds are doubles, hence the comparison through double(v).
        if (ok && !value.startsWith(QLatin1Char('+')) && value.trimmed() == value &&
            double(v) >= o.rule.low && double(v) <= o.rule.high)
            return {};
        return QStringLiteral("%1 takes a whole number from %2 to %3, not \"%4\"")
            .arg(o.name)
            .arg(qlonglong(o.rule.low))
            .arg(qlonglong(o.rule.high))
            .arg(excerpt(value));
    }
    case TValueRule::Tolerance:
        return toleranceFromText(value)
                   ? QString()
                   : QStringLiteral("%1 takes counts (5) or a value with mA, V or percent of span "
                                    "(0.05mA, 0.01V, 0.1%), not \"%2\"")
                         .arg(o.name, excerpt(value));
    case TValueRule::DecisionRule:
        return decisionRuleFromText(value)
                   ? QString()
                   : QStringLiteral("%1 takes simple or guarded, not \"%2\"")
                         .arg(o.name, excerpt(value));
    }
    // Reached only for a kind outside the enumerators, which then counts as no problem.
    return {};
}

// Reads one line: the options of the whole line (global) and, once its name is known, those of
// the command.
class TReader {
public:
    // A null command means the command is not known yet (the whole line); globalAllowed is false
    // when only a command's own words are read.
    TReader(const TCommandSpec* command, bool globalAllowed)
        : spec(command), takeGlobal(globalAllowed) {}

    // i is passed by reference to the option readers, so an option that takes the next word as its
    // value moves past it.
    void read(const QStringList& args) {
        bool ended = false;
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString& word = args[i];
            if (ended) {
                positional(word);
            } else if (word == QLatin1String("--")) {
                ended = true;
            } else if (word.startsWith(QLatin1String("--"))) {
                longOption(args, i);
            } else if (word.size() > 1 && word.startsWith(QLatin1Char('-')) && !word[1].isDigit()) {
                shortOptions(args, i);
            } else {
                positional(word);
            }
        }
    }

    // Every word of the table given, and every option it needs.
    void checkComplete() const {
        if (!spec)
            return;
        // The word count must lie between the required words and all the table's words; a table
        // with two required and one optional word accepts two or three.
        const auto needed = std::count_if(spec->words.begin(), spec->words.end(),
                                          [](const TWordSpec& w) { return !w.optional; });
        if (line.args.words.size() < needed ||
            line.args.words.size() > static_cast<qsizetype>(spec->words.size()))
            usage(QStringLiteral("usage: vestrima-cli %1").arg(commandSynopsis(*spec)));
        // A required option counts as given whether it arrived as a value or as a flag.
        for (const TOptionSpec& o : spec->options) {
            if (o.required && !line.args.values.contains(o.name) &&
                !line.args.flags.contains(o.name))
                usage(QStringLiteral("%1 %2 is needed")
                          .arg(o.name, o.value ? o.value->name : QString()));
        }
        // i stays inside spec->words, because the count was checked against its size above.
        for (qsizetype i = 0; i < line.args.words.size(); ++i) {
            if (spec->words[i].kind != TWordKind::Port)
                continue;
            const QString problem = TPortDirectory::portNameProblem(line.args.words[i]);
            if (!problem.isEmpty())
                usage(QStringLiteral("\"%1\" is not a port: %2")
                          .arg(excerpt(line.args.words[i]), problem));
        }
    }

    TCommandLine line;

private:
    // Before a command is known, the first positional word must name one; an unknown name is
    // refused with the closest command name suggested.
    void positional(const QString& word) {
        if (!spec) {
            spec = findCommandSpec(word);
            if (!spec) {
                QStringList names;
                for (const TCommandSpec& c : cliCommandSpecs())
                    names << c.name;
                usage(withSuggestion(QStringLiteral("unknown command \"%1\"").arg(excerpt(word)),
                                     word, names));
            }
            line.command = spec;
            return;
        }
        line.args.words << word;
    }

    // The option named by word (a long or a short name), or a usage error naming the closest.
    const TOptionSpec& option(const QString& name) const {
        // The line's own options are looked up first, so when a command option shares a name with
        // one of them, the global entry wins.
        if (takeGlobal) {
            if (const TOptionSpec* o = findOption(cliGlobalOptions(), name))
                return *o;
        }
        if (spec) {
            if (const TOptionSpec* o = findOption(spec->options, name))
                return *o;
        }
        // Before a command is named, only global names are offered as suggestions; after that, the
        // command's options and the global ones.
        const QStringList global = namesOf(cliGlobalOptions());
        if (!spec)
            usage(withSuggestion(QStringLiteral("unknown option %1").arg(excerpt(name)), name,
                                 global));
        // usage never returns, so no return is needed after it.
        usage(withSuggestion(QStringLiteral("%1 does not take %2").arg(spec->name, excerpt(name)),
                             name, namesOf(spec->options) + global));
    }

    void take(const TOptionSpec& o, std::optional<QString> value, const QStringList& args,
              qsizetype& i) {
        // An option is global only if it is the very entry in the global list (address
        // comparison). Global flags go to line.global; valued options, global or not, go to
        // line.args.values.
        const bool global = takeGlobal && findOption(cliGlobalOptions(), o.name) == &o;
        if (!o.value) {
            if (value)
                usage(QStringLiteral("%1 takes no value").arg(o.name));
            (global ? line.global : line.args.flags).insert(o.name);
            return;
        }
        if (!value) {
            // The next word, whatever it looks like: "--report -" or "--csv --x" are names.
            if (i + 1 >= args.size())
                usage(QStringLiteral("%1 needs a value (%2)").arg(o.name, o.value->name));
            value = args[++i];
        }
        // A valued option given twice is an error; a flag given twice simply stays in its set.
        if (line.args.values.contains(o.name))
            usage(QStringLiteral("%1 given twice").arg(o.name));
        if (const QString problem = ruleProblem(o, *value); !problem.isEmpty())
            usage(problem);
        line.args.values.insert(o.name, *value);
    }

    void longOption(const QStringList& args, qsizetype& i) {
        const QString& word = args[i];
        // Only the first '=' splits, so "--name=a=b" gives "a=b"; "--name=" gives a present but
        // empty value that the rule then checks.
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? word : word.left(equals);
        std::optional<QString> value;
        if (equals >= 0)
            value = word.mid(equals + 1);
        take(option(name), value, args, i);
    }

    // "-q", "-qv"; a short option with a value takes the rest of the word or the next one.
    void shortOptions(const QStringList& args, qsizetype& i) {
        const QString word = args[i];
        // Each letter after '-' is looked up as "-x". A valued letter takes the rest of the word,
        // so "-qn5" sets q and gives n the value "5"; a valued letter at the end takes the next
        // word.
        for (qsizetype k = 1; k < word.size(); ++k) {
            const TOptionSpec& o = option(QStringLiteral("-") + word[k]);
            if (o.value && k + 1 < word.size()) {
                take(o, word.mid(k + 1), args, i);
                return;
            }
            take(o, std::nullopt, args, i);
        }
    }

    // Null until the command is named when reading a whole line; set from the start for
    // parseCommandWords.
    const TCommandSpec* spec;
    bool takeGlobal;
};

} // namespace

bool isPortWord(const QString& text) {
    return TPortDirectory::portNameProblem(text).isEmpty();
}

// When closestWord finds nothing near, the message comes back unchanged.
QString withSuggestion(const QString& message, const QString& word, const QStringList& known) {
    const std::optional<QString> close = closestWord(word, known);
    return close ? QStringLiteral("%1; did you mean \"%2\"?").arg(message, *close) : message;
}

// The checks are skipped when --help or --version was given, so "vestrima-cli read --help" is not
// refused for a missing port.
TCommandLine parseCommandLine(const QStringList& args) {
    TReader reader(nullptr, true);
    reader.read(args);
    const QSet<QString>& global = reader.line.global;
    if (!global.contains(QStringLiteral("--help")) && !global.contains(QStringLiteral("--version")))
        reader.checkComplete();
    return reader.line;
}

// Global options are not accepted here, so one given among a command's words is reported as not
// taken by that command.
TCommandArgs parseCommandWords(const TCommandSpec& command, const QStringList& words) {
    TReader reader(&command, false);
    reader.read(words);
    reader.checkComplete();
    return reader.line.args;
}
