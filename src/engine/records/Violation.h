#pragma once
// The system's messages for the database's constraint violations. A
// violation is recognised by the status vector's codes; the constraint,
// the table and the key's values come as the codes' arguments.

namespace korvanta {

class FbError;
class TObj;
class TObjList;

// A write of a record of `obj` broke a unique key or a link: raises the
// message naming the fields and the object. Returns for any other failure.
void RaiseWriteViolation(TObjList& list, TObj* obj, const FbError& e);
// A delete refused because records of another object refer to the row, or
// because the object's table is in use: raises the message. Returns for any
// other failure.
void RaiseDeleteViolation(TObjList& list, const FbError& e);

}  // namespace korvanta
