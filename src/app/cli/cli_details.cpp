/*
 * Gathers the certificate details of a parsed command line into one TCalibrationDetails, filling
 * each field only when its option was given, so an absent option leaves the field at its default.
 */
#include "app/cli/cli_details.h"

#include <QDate>

TCalibrationDetails calibrationDetailsOf(const TCommandArgs& args) {
    TCalibrationDetails d;
    const auto text = [&](const char* name, QString& into) {
        if (const std::optional<QString> v = args.value(name))
            into = *v;
    };
    const auto date = [&](const char* name, QDate& into) {
        if (const std::optional<QString> v = args.value(name))
            into = QDate::fromString(*v, QStringLiteral("yyyy-MM-dd"));
    };
    // The optional stays empty for an absent option, so a missing reading is not taken as 0.
    const auto number = [&](const char* name, std::optional<double>& into) {
        if (const std::optional<QString> v = args.value(name))
            into = v->toDouble();
    };
    text("--reference", d.reference);
    text("--reference-certificate", d.referenceCertificate);
    date("--reference-due", d.referenceDue);
    number("--temperature", d.temperature);
    number("--humidity", d.humidity);
    number("--reference-uncertainty", d.referenceUncertainty);
    // Tolerance and decision rule have their own text forms, such as "0.05mA" or guarded, and
    // their own converters.
    if (const std::optional<QString> v = args.value("--tolerance"))
        d.tolerance = toleranceFromText(*v);
    if (const std::optional<QString> v = args.value("--decision-rule"))
        d.decisionRule = decisionRuleFromText(*v);
    text("--remarks", d.remarks);
    date("--next-calibration", d.nextCalibration);
    text("--customer", d.customer);
    text("--procedure", d.procedure);
    return d;
}
