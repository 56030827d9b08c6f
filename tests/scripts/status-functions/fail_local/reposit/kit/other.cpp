/*
 * other sends 2 through a file-local helper that returns it as int.
 */
namespace {

int drawId(unsigned& id) {
    return static_cast<int>(id);
}

}  // namespace

int other() {
    unsigned id = 2;
    return drawId(id);
}
