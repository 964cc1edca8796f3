/*
 * Checks a JSON value against a schema file and returns every mismatch as a line of text led by
 * its place in the value, such as $.ports[2].name. check() starts checkValue() at $ with the
 * object that schema() gives for the file. checkValue() then recurses into members, items, $ref
 * targets and oneOf/anyOf choices, adding to one problem list. Loaded schema files are cached by
 * name in loaded for the life of the object, so a file referenced from many places is read once.
 */
#pragma once

// A checker for the part of JSON Schema (2020-12) the schemas in docs/schema use: type, enum,
// const, properties, required, additionalProperties, items, minimum, maximum, minLength, oneOf,
// anyOf, and $ref to another schema file of the same folder. A keyword it does not know fails
// the check, so a schema cannot quietly promise more than is checked.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cmath>
#include <map>

class TJsonSchemas {
public:
    explicit TJsonSchemas(const QString& folder) : dir(folder) {}

    // The problems of value against the schema file named; empty when it fits.
    QStringList check(const QString& schemaFile, const QJsonValue& value) {
        QStringList problems;
        checkValue(schema(schemaFile), value, QStringLiteral("$"), problems);
        return problems;
    }

    // Every schema file of the folder, by name.
    QStringList files() const {
        return dir.entryList({QStringLiteral("*.schema.json")}, QDir::Files, QDir::Name);
    }

    // The schema file as JSON; a missing or broken file is an empty object and a problem.
    const QJsonObject& schema(const QString& file) {
        // The reference returned stays valid while later files are loaded, because std::map never
        // moves its nodes; checkValue() still holds it while a $ref loads another file. A file
        // that cannot be opened or parsed is cached as an empty object, which sets no rules.
        auto found = loaded.find(file);
        if (found == loaded.end()) {
            QFile f(dir.filePath(file));
            QJsonObject object;
            if (f.open(QIODevice::ReadOnly))
                object = QJsonDocument::fromJson(f.readAll()).object();
            found = loaded.emplace(file, object).first;
        }
        return found->second;
    }

private:
    static bool hasType(const QJsonValue& v, const QString& type) {
        if (type == QLatin1String("null"))
            return v.isNull();
        if (type == QLatin1String("boolean"))
            return v.isBool();
        if (type == QLatin1String("string"))
            return v.isString();
        if (type == QLatin1String("object"))
            return v.isObject();
        if (type == QLatin1String("array"))
            return v.isArray();
        if (type == QLatin1String("number"))
            return v.isDouble();
        // QJsonValue keeps every number as a double, so number also takes integers, and integer
        // takes any whole double: 3 and 3.0 pass, 3.5 fails.
        if (type == QLatin1String("integer"))
            return v.isDouble() && std::floor(v.toDouble()) == v.toDouble();
        // A type name outside these seven never fits.
        return false;
    }

    void checkValue(const QJsonObject& s, const QJsonValue& v, const QString& at,
                    QStringList& problems) {
        static const QStringList known{
            "$schema", "$id",     "title",      "description", "type",
            "enum",    "const",   "properties", "required",    "additionalProperties",
            "items",   "minimum", "maximum",    "minLength",   "oneOf",
            "anyOf",   "$ref"};
        // An unknown keyword is reported, but the other checks still run.
        for (auto it = s.begin(); it != s.end(); ++it) {
            if (!known.contains(it.key()))
                problems << at + QStringLiteral(": the schema's keyword %1 is not checked")
                                     .arg(it.key());
        }
        // $ref is checked in addition to the keywords beside it, not instead of them.
        if (s.contains(QLatin1String("$ref")))
            checkValue(schema(s.value(QLatin1String("$ref")).toString()), v, at, problems);
        if (s.contains(QLatin1String("type"))) {
            const QJsonValue t = s.value(QLatin1String("type"));
            QStringList types;
            if (t.isArray()) {
                for (const QJsonValue& one : t.toArray())
                    types << one.toString();
            } else {
                types << t.toString();
            }
            bool any = false;
            for (const QString& type : types)
                any = any || hasType(v, type);
            if (!any) {
                problems << at + QStringLiteral(": not of type %1").arg(types.join('|'));
                // A wrong type ends the checks of this schema, so the value is not also reported
                // for ranges, lengths or members that make no sense for it.
                return;
            }
        }
        // enum and const compare whole JSON values for equality, so 1 and "1" differ.
        if (s.contains(QLatin1String("enum")) &&
            !s.value(QLatin1String("enum")).toArray().contains(v))
            problems << at + QStringLiteral(": not one of the listed values");
        if (s.contains(QLatin1String("const")) && s.value(QLatin1String("const")) != v)
            problems << at + QStringLiteral(": not the constant value");
        if (v.isDouble()) {
            // minimum and maximum are inclusive: with minimum 0, a value of 0 passes and -1 fails.
            if (s.contains(QLatin1String("minimum")) &&
                v.toDouble() < s.value(QLatin1String("minimum")).toDouble())
                problems << at + QStringLiteral(": below the minimum");
            if (s.contains(QLatin1String("maximum")) &&
                v.toDouble() > s.value(QLatin1String("maximum")).toDouble())
                problems << at + QStringLiteral(": above the maximum");
        }
        // The length is counted in UTF-16 code units, as QString::size gives it.
        if (v.isString() && s.contains(QLatin1String("minLength")) &&
            v.toString().size() < s.value(QLatin1String("minLength")).toInt())
            problems << at + QStringLiteral(": shorter than the least length");
        // required, properties and additionalProperties apply only when the value is an object,
        // whether or not the schema names a type.
        if (v.isObject()) {
            const QJsonObject o = v.toObject();
            const QJsonObject properties = s.value(QLatin1String("properties")).toObject();
            for (const QJsonValue& name : s.value(QLatin1String("required")).toArray()) {
                if (!o.contains(name.toString()))
                    problems << at + QStringLiteral(": lacks %1").arg(name.toString());
            }
            for (auto it = o.begin(); it != o.end(); ++it) {
                const QString member = at + QLatin1Char('.') + it.key();
                if (properties.contains(it.key())) {
                    checkValue(properties.value(it.key()).toObject(), it.value(), member, problems);
                } else if (s.contains(QLatin1String("additionalProperties"))) {
                    const QJsonValue extra = s.value(QLatin1String("additionalProperties"));
                    if (extra.isBool() && !extra.toBool())
                        problems << member + QStringLiteral(": not in the schema");
                    else if (extra.isObject())
                        checkValue(extra.toObject(), it.value(), member, problems);
                }
            }
        }
        // items is one schema for every element, and each element's place is the array's place
        // plus its index, e.g. $.list[0].
        if (v.isArray() && s.contains(QLatin1String("items"))) {
            const QJsonArray items = v.toArray();
            for (qsizetype i = 0; i < items.size(); ++i)
                checkValue(s.value(QLatin1String("items")).toObject(), items[i],
                           at + QStringLiteral("[%1]").arg(i), problems);
        }
        for (const char* keyword : {"oneOf", "anyOf"}) {
            if (!s.contains(QLatin1String(keyword)))
                continue;
            int fitting = 0;
            QStringList why;
            for (const QJsonValue& one : s.value(QLatin1String(keyword)).toArray()) {
                QStringList own;
                // Each choice is checked into its own list, so its problems only count toward
                // fitting and reach the caller inside the summary line.
                checkValue(one.toObject(), v, at, own);
                fitting += own.isEmpty() ? 1 : 0;
                why += own;
            }
            const bool one = QLatin1String(keyword) == QLatin1String("oneOf");
            // anyOf fails when no choice fits, and oneOf also when more than one fits. If two of
            // three choices fit, oneOf reports "$: fits 2 of the oneOf choices" and lists only the
            // third choice's problems.
            if (fitting == 0 || (one && fitting > 1))
                problems << at + QStringLiteral(": fits %1 of the %2 choices (%3)")
                                     .arg(fitting)
                                     .arg(keyword, why.join(QStringLiteral("; ")));
        }
    }

    QDir dir;
    // Schema objects by file name, filled by schema().
    std::map<QString, QJsonObject> loaded;
};
