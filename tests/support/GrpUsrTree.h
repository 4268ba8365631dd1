#pragma once
// The node of a group or a user in the groups and users tree, as a window's tree shows it.

#include "engine/rights/TGrpUsr.h"

#include <functional>

namespace korvanta::test {

inline const TGrpUsrNode* FindGrpUsr(const TGrpUsrNode& ARoot, TGrpUsrNodeType AType, qint64 AId)
{
    std::function<const TGrpUsrNode*(const TGrpUsrNode&)> find = [&](const TGrpUsrNode& n) -> const TGrpUsrNode* {
        if (n.NodeType == AType && n.Id == Value(AId))
            return &n;
        for (const auto& c : n.Items)
            if (const TGrpUsrNode* f = find(*c))
                return f;
        return nullptr;
    };
    return find(ARoot);
}

}  // namespace korvanta::test
