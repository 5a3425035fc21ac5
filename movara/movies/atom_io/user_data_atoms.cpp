// 'udta': each child is one item; some writers end the list with a zero word.
#include "movies/atom_io/atom_io.h"

namespace movara::movies {

void readUserData(Reader in, UserData& userData) {
    AtomIterator it(in, true);
    AtomView atom;
    while (it.next(atom)) {
        Reader r = atom.payload();
        userData.items.push_back({atom.type, r.bytes(r.remaining())});
    }
}

void writeUserData(Writer& out, const UserData& userData) {
    size_t at = out.begin(mfFourCC("udta"));
    for (const auto& item : userData.items) {
        size_t i = out.begin(item.type);
        out.raw(item.data);
        out.end(i);
    }
    out.end(at);
}

}  // namespace movara::movies
