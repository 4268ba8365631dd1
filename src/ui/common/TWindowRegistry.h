#pragma once
// The kinds of child window of the main window, and who builds them: each
// family of windows registers the kinds it builds; the main window shows a
// menu item only when its kind is built.

#include <QString>
#include <functional>
#include <map>

class QWidget;

namespace korvanta {

class TDB;
class TObj;

// Kinds of child window.
enum MdiKind {
    mkBase = 0, mkData = 1, mkImport = 2, mkConf = 3, mkAcc = 4, mkSumTable = 5, mkNotice = 6, mkTmplDoc = 7,
    mkFltr = 8
};

class TWindowRegistry {
public:
    // Builds the window's content for an object (null for kinds without one);
    // the main window puts it in a frame of its own.
    using Factory = std::function<QWidget*(TDB& db, TObj* obj)>;

    void Register(int AKind, Factory AFactory) { factories_[AKind] = std::move(AFactory); }
    bool Has(int AKind) const { return factories_.contains(AKind); }
    // Refuses a kind no family builds.
    QWidget* Create(int AKind, TDB& db, TObj* obj) const;
    // A window changed the objects of the model (the main window's menus follow).
    std::function<void()> OnModelChanged;
    void ModelChanged() const
    {
        if (OnModelChanged)
            OnModelChanged();
    }

private:
    std::map<int, Factory> factories_;
};

}  // namespace korvanta
