// The binding's version as source, so that every way of building it (the SDK project, the
// tree's mcs build, a bare "mcs src/*.cs") reports the same. The tree's build refuses a value
// that differs from the file VERSION.
namespace Brisolt
{
    static class BindingInfo
    {
        internal const string Version = "1.0.0";
    }
}
