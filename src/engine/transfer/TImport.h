#pragma once
// Import of an exchange file into an object (or into a link's child object
// for one parent): the file's columns are paired with the object's fields,
// then every line becomes a record posted through the record class with all
// its checks, in one transaction for the whole file: all or nothing.

#include "TStrFile.h"
#include "catalogue/TObj.h"

#include <functional>
#include <vector>

namespace korvanta {

class TImport {
public:
    explicit TImport(TObjList& list) : List(list) {}
    TObjList& List;

    struct TLink {
        TFld* Fld = nullptr;
        int FileFldIndex = -1;  // the paired column of the file, or -1
    };
    std::vector<TLink> LinkList;   // the target's fields shown in tables
    QStringList FileFields;        // the header's captions
    std::vector<std::pair<TFld*, Value>> DefaultValues;

    void SetTarget(TObj* AObj);
    void SetTarget(TDep* ADep, const Value& AParentId);
    TObj* Target() const { return obj_; }
    // Opens the file and reads its header; the pairs are cleared.
    void OpenFile(const QString& AFileName);
    void Pair(TFld* AFld, int AFileFldIndex);
    // Every unpaired field with the first caption equal to its name.
    void PairAll();

    // Lines imported so far and the per cent of the file, at most every half second.
    std::function<void(int, int)> Progress;
    // Asked before each line: true abandons the run (nothing is kept).
    std::function<bool()> Abort;

    // Imports every line; returns the number imported. Fails with the message
    // naming the line and its data, leaving the object as it was.
    int Run();

private:
    // Appends the paired fields in the order their values are set: a
    // formula's arguments before the field that reads them.
    void Order(TLink& ALink, std::vector<TLink*>& AOrder, std::vector<TLink*>& AVisiting);
    TLink* LinkOf(const TFld* AFld);

    TObj* obj_ = nullptr;
    TDep* dep_ = nullptr;
    Value parentId_;
    TStrFile file_;
    QString fileName_;
    bool finished_ = false;
};

}  // namespace korvanta
