#include "ui/translate_form.h"

#include "ui/accessible_names.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>

#include <functional>

namespace {

const QString formTitleKey = QStringLiteral("FormTitle");

using TextSetter = std::function<void(const QString&)>;
using ListSetter = std::function<void(const QStringList&)>;

// A page of a tab widget: its tab shows the caption.
QTabWidget* tabWidgetOf(QWidget* page) {
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    return stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
}

// A Qt property of the object, found without regard to letter case.
QMetaProperty qtProperty(const QObject* o, const QString& name) {
    const QMetaObject* meta = o->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (name.compare(QLatin1String(p.name()), Qt::CaseInsensitive) == 0)
            return p;
    }
    return {};
}

TextSetter qtTextProperty(QObject* o, const QString& name) {
    const QMetaProperty p = qtProperty(o, name);
    if (!p.isValid() || !p.isWritable() || p.metaType().id() != QMetaType::QString)
        return {};
    return [o, p](const QString& s) { p.write(o, s); };
}

// What the user sees as the "Caption" of a control, an action, a menu, a tab page or a window.
TextSetter captionSetter(QObject* o) {
    if (auto* a = qobject_cast<QAction*>(o))
        return [a](const QString& s) { a->setText(s); }; // menu items and tool buttons follow
    if (auto* m = qobject_cast<QMenu*>(o))
        return [m](const QString& s) { m->setTitle(s); };
    auto* w = qobject_cast<QWidget*>(o);
    if (!w)
        return {};
    if (QTabWidget* tabs = tabWidgetOf(w)) {
        // The page keeps the text as its title too, so a page taken out of the tab bar and put
        // back in can show the translated text again.
        return [tabs, w](const QString& s) {
            w->setWindowTitle(s);
            const int index = tabs->indexOf(w);
            if (index >= 0)
                tabs->setTabText(index, s);
        };
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return [b](const QString& s) { b->setText(s); };
    if (auto* l = qobject_cast<QLabel*>(w))
        return [l](const QString& s) { l->setText(s); };
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return [g](const QString& s) { g->setTitle(s); };
    if (w->isWindow())
        return [w](const QString& s) { w->setWindowTitle(s); };
    return {};
}

TextSetter textSetter(QObject* o, const QString& property) {
    const QString p = property.toLower();
    if (p == u"caption")
        return captionSetter(o);
    if (p == u"hint") {
        if (auto* a = qobject_cast<QAction*>(o))
            return [a](const QString& s) { a->setToolTip(s); };
        if (auto* w = qobject_cast<QWidget*>(o))
            return [w](const QString& s) { w->setToolTip(s); };
        return {};
    }
    if (p == u"text") {
        // A drop-down list has no edit text of its own; its "text" is what it shows while
        // nothing is selected.
        if (auto* c = qobject_cast<QComboBox*>(o)) {
            if (c->isEditable())
                return [c](const QString& s) { c->setEditText(s); };
            return [c](const QString& s) { c->setPlaceholderText(s); };
        }
        if (auto* e = qobject_cast<QPlainTextEdit*>(o))
            return [e](const QString& s) { e->setPlainText(s); };
        if (auto* e = qobject_cast<QTextEdit*>(o))
            return [e](const QString& s) { e->setPlainText(s); };
    }
    return qtTextProperty(o, property);
}

ListSetter listSetter(QObject* o, const QString& property) {
    const QString p = property.toLower();
    if (p == u"items" || p == u"lines") {
        if (auto* c = qobject_cast<QComboBox*>(o)) {
            // Texts are replaced in place: the items keep their data and the selection stays
            // where it was, and no change handler runs as if the user had picked an item.
            return [c](const QStringList& items) {
                const QSignalBlocker block(c);
                const int selected = c->currentIndex();
                while (c->count() > items.size())
                    c->removeItem(c->count() - 1);
                for (int i = 0; i < items.size(); ++i) {
                    if (i < c->count())
                        c->setItemText(i, items[i]);
                    else
                        c->addItem(items[i]);
                }
                c->setCurrentIndex(selected < c->count() ? selected : -1);
            };
        }
        if (auto* l = qobject_cast<QListWidget*>(o)) {
            return [l](const QStringList& items) {
                const QSignalBlocker block(l);
                while (l->count() > items.size())
                    delete l->takeItem(l->count() - 1);
                for (int i = 0; i < items.size(); ++i) {
                    if (i < l->count())
                        l->item(i)->setText(items[i]);
                    else
                        l->addItem(items[i]);
                }
            };
        }
        if (auto* e = qobject_cast<QPlainTextEdit*>(o))
            return [e](const QStringList& lines) { e->setPlainText(lines.join(u'\n')); };
        if (auto* e = qobject_cast<QTextEdit*>(o))
            return [e](const QStringList& lines) { e->setPlainText(lines.join(u'\n')); };
    }
    const QMetaProperty qp = qtProperty(o, property);
    if (qp.isValid() && qp.isWritable() && qp.metaType().id() == QMetaType::QStringList)
        return [o, qp](const QStringList& items) { qp.write(o, items); };
    return {};
}

// A list value holds its items separated by "|". As with the text of a string list, a final
// separator does not add an empty item and the empty value is the empty list.
QStringList splitItems(const QString& value) {
    if (value.isEmpty())
        return {};
    QStringList items = value.split(u'|');
    if (items.size() > 1 && items.last().isEmpty())
        items.removeLast();
    return items;
}

// The window's descendants by object name, without regard to letter case; of two objects with
// the same name the first found wins.
QHash<QString, QObject*> componentsOf(QWidget* window) {
    QHash<QString, QObject*> byName;
    const QList<QObject*> all = window->findChildren<QObject*>();
    for (QObject* o : all) {
        const QString name = o->objectName().toLower();
        if (!name.isEmpty() && !byName.contains(name))
            byName.insert(name, o);
    }
    return byName;
}

struct TWindowEntry {
    QString component;
    QString property;
    bool isList = false;
};

// Splits "<component>.<property>[.<anything>]"; false when the key has no ".".
bool splitKey(const QString& key, TWindowEntry& out) {
    const qsizetype dot = key.indexOf(u'.');
    if (dot < 0)
        return false;
    out.component = key.left(dot);
    const QString path = key.mid(dot + 1);
    const qsizetype second = path.indexOf(u'.');
    out.property = second < 0 ? path : path.left(second);
    // What follows the second "." is not looked at, but it makes the entry a list entry.
    out.isList = second >= 0 && second + 1 < path.size();
    return true;
}

// Applies one entry or, with apply false, only tells whether it could be applied.
bool applyEntry(const QHash<QString, QObject*>& components, const TIniEntry& entry, bool apply) {
    TWindowEntry target;
    if (!entry.hasKey || !splitKey(entry.key, target))
        return false;
    QObject* o = components.value(target.component.toLower());
    if (!o)
        return false;
    if (target.isList) {
        const ListSetter set = listSetter(o, target.property);
        if (set && apply)
            set(splitItems(entry.value));
        return bool(set);
    }
    const TextSetter set = textSetter(o, target.property);
    if (set && apply)
        set(entry.value);
    return bool(set);
}

} // namespace

void applyWindowSection(const TIniFile& file, const QString& section, QWidget* window) {
    if (!window)
        return;
    // Window entries are used as written: no escapes.
    if (const std::optional<QString> title = file.value(section, formTitleKey))
        window->setWindowTitle(*title);
    const QList<TIniEntry> entries = file.entries(section);
    if (entries.isEmpty())
        return;
    const QHash<QString, QObject*> components = componentsOf(window);
    for (const TIniEntry& e : entries)
        applyEntry(components, e, true);
}

QStringList unmatchedWindowEntries(const TIniFile& file, const QString& section, QWidget* window) {
    QStringList unmatched;
    const QHash<QString, QObject*> components =
        window ? componentsOf(window) : QHash<QString, QObject*>();
    for (const TIniEntry& e : file.entries(section)) {
        if (e.hasKey && e.key.compare(formTitleKey, Qt::CaseInsensitive) == 0)
            continue;
        if (!applyEntry(components, e, false))
            unmatched.append(e.hasKey ? e.key : e.value);
    }
    return unmatched;
}

void translateForm(const TTranslator& translator, QWidget* window) {
    const TIniFile* file = translator.file();
    if (!file || !window)
        return;
    applyWindowSection(*file, TTranslator::sectionOf(window), window);
    // The names a screen reader gives follow the captions into the new language.
    nameControlsForAccessibility(window);
}

QStringList unmatchedEntries(const TTranslator& translator, QWidget* window) {
    const TIniFile* file = translator.file();
    if (!file || !window)
        return {};
    return unmatchedWindowEntries(*file, TTranslator::sectionOf(window), window);
}
