// Two files' own helpers of one name: each is its file's, and the one answering -1 is named.
namespace {

int drawId(unsigned& id) {
    if (id == 0) return -1;
    return 0;
}

}  // namespace

int useIt() {
    unsigned id = 1;
    return drawId(id) == 0 ? 1 : 0;
}
