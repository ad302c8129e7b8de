#include "schema/AppSchema1.h"

namespace orvix::AppSchema1 {

store::Schema models()
{
    return store::Schema();
}

bool isDeclared()
{
    return false;
}

} // namespace orvix::AppSchema1
