#include "schema/AppSchema2.h"

namespace orvix::AppSchema2 {

store::Schema models()
{
    return store::Schema();
}

bool isDeclared()
{
    return false;
}

} // namespace orvix::AppSchema2
