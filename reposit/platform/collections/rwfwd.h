#pragma once
// Forward declarations of the collection classes, for headers that only name them.

#include <functional>

template <class T>
class RWTValOrderedVector;
template <class T>
class RWTPtrOrderedVector;
template <class T, class Less = std::less<T>>
class RWTValSortedVector;
template <class T, class Less = std::less<T>>
class RWTPtrSortedVector;
template <class T>
class RWTValSlist;
template <class T>
class RWTPtrSlist;
template <class T>
class RWTStack;
class RWDate;
class RWBoundsErr;
