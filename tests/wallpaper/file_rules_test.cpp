/*
 * Checks the wallpaper file rules: how a path splits into file name, extension and kind, which
 * selections are allowed, which MIME type each video container gets, how decoder extension lists
 * are read, and how file names sort. The table-driven tests call those functions directly, and
 * ScopedPictureExtensions sets, for the rest of one test, which extensions count as pictures. The
 * FileProbe fixture opens a COM apartment and a WIC factory for each test and writes files into a
 * TempFolder. It feeds those files to openImageFrame and prepareFileList and checks the HRESULT,
 * the chosen mode, the order of the paths and the message the user would read.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/picture_extensions.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pictures.h"
#include "wallpaper/file_rules.h"

using Microsoft::WRL::ComPtr;

namespace {

// 2x2 pictures as an encoder writes them.
constexpr unsigned char kPngBytes[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00, 0x09, 0x70,
    0x48, 0x59, 0x73, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x4F, 0x25, 0xC4, 0xD6, 0x00, 0x00, 0x00,
    0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCB, 0xC0, 0x00, 0x44, 0x0C, 0x10, 0x0A, 0x00, 0x1F, 0xAE,
    0x03, 0xF5, 0xF6, 0x18, 0x2A, 0x59, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
constexpr unsigned char kJpegBytes[] = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
    0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x08, 0x14, 0x14, 0x17, 0x14, 0x17, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x20,
    0x1E, 0x20, 0x21, 0x21, 0x21, 0x20, 0x20, 0x20, 0x20, 0x21, 0x21, 0x21, 0x24, 0x24, 0x24, 0x2A, 0x2A, 0x2A, 0x24,
    0x24, 0x24, 0x21, 0x21, 0x24, 0x24, 0x28, 0x28, 0x2A, 0x2A, 0x2E, 0x2F, 0x2E, 0x2B, 0x2B, 0x2A, 0x2B, 0x2F, 0x2F,
    0x32, 0x32, 0x32, 0x3C, 0x3C, 0x39, 0x39, 0x46, 0x46, 0x48, 0x56, 0x56, 0x67, 0xFF, 0xC4, 0x00, 0x4C, 0x00, 0x01,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x01,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x07, 0x10, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x11,
    0x08, 0x00, 0x02, 0x00, 0x02, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00, 0xFF, 0xDA, 0x00, 0x0C,
    0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00, 0x8B, 0x00, 0x51, 0x7F, 0x7F, 0xFF, 0xD9};
// 1x1 GIF.
constexpr unsigned char kGifBytes[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                       0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04,
                                       0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                                       0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

// N comes from the array's own type, so the string holds every byte, embedded zeros included; a
// constructor given only the pointer would stop at the first zero byte.
template <std::size_t N>
std::string bytes(const unsigned char (&data)[N])
{
    return std::string(reinterpret_cast<const char*>(data), N);
}

// These are namespace-scope objects initialised in the order they are written in this file, so
// kJpeg already holds its bytes when kTruncatedJpeg takes its first 100 of them.
const std::string kPng = bytes(kPngBytes);
const std::string kJpeg = bytes(kJpegBytes);
const std::string kGif = bytes(kGifBytes);
// Has no picture signature; the probe tests expect kComponentNotFound when it is opened under a
// picture name.
const std::string kNotAPicture = "Plain text that no decoder takes for a picture.";
// Cut inside the tables, before the frame header: no decoder can make a frame of it.
const std::string kTruncatedJpeg = kJpeg.substr(0, 100);

// Exact codes that the probe tests compare with EXPECT_EQ, so a different failing code from
// openImageFrame or prepareFileList fails the test.
constexpr HRESULT kComponentNotFound = static_cast<HRESULT>(0x88982F50);
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005);
// Never returned by the code under test; a row that holds it is checked with FAILED(hr) instead of
// equality.
constexpr HRESULT kAnyFailure = static_cast<HRESULT>(0x8FFFFFFF); // marker: any FAILED code

// Turns a wide path into UTF-8 for SCOPED_TRACE, whose messages are narrow strings.
std::string narrow(const std::wstring& text)
{
    // With length -1 the size counts the terminating null: L"a.png" gives 6, and the string below
    // gets 5 characters.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // A failed conversion returns 0, which leaves an empty string instead of a negative size.
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    // An empty input gives size 1 (only the null), so there is nothing to convert a second time.
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out;
}

// A message as the user reads it in English.
std::wstring englishMessage(const FileListCheck& check)
{
    // A check with no message gives an empty string; otherwise the suffix follows the English
    // text, which is what makes whole sentences such as the one naming broken.bmp comparable.
    return check.message ? pick(*check.message, kEnglish) + check.messageSuffix : std::wstring();
}

// ---- path rules -------------------------------------------------------------------------

struct PathCase {
    // The input, followed by what fileNameOf, extensionOf, isPicture and isVideo must return for
    // it.
    const wchar_t* path;
    const wchar_t* fileName;
    const wchar_t* extension;
    // This table sets no ScopedPictureExtensions, so the gif, bmp and webp rows expecting false
    // depend on the picture extensions in force outside any scope.
    bool picture;
    bool video;
};

// The extension keeps the case it has in the path (".JPG", ".Mp4"), while picture and video kind
// ignore ASCII case; a trailing space, a bare dot or a name that is only an extension gives no
// kind at all.
const PathCase kPathCases[] = {
    {L"C:\\Pictures\\Sunset.JPG", L"Sunset.JPG", L".JPG", true, false},
    {L"\\\\server\\share\\a.jpeg", L"a.jpeg", L".jpeg", true, false},
    {L"//server/share/b.Jpg", L"b.Jpg", L".Jpg", true, false},
    {L"D:a.png", L"a.png", L".png", true, false},
    {L"C:\\x\\movie.MP4", L"movie.MP4", L".MP4", false, true},
    {L"C:\\x\\clip.Mp4", L"clip.Mp4", L".Mp4", false, true},
    {L"C:\\x/mixed/c.PnG", L"c.PnG", L".PnG", true, false},
    {L"a.png", L"a.png", L".png", true, false},
    // Long-path and device prefixes: the marker is not a separator-free file name.
    {L"\\\\?\\C:\\very\\long\\d.png", L"d.png", L".png", true, false},
    {L"\\\\?\\UNC\\server\\share\\e.jpg", L"e.jpg", L".jpg", true, false},
    {L"\\\\.\\C:\\x\\f.jpeg", L"f.jpeg", L".jpeg", true, false},
    {L"//?/C:/x/g.png", L"g.png", L".png", true, false},
    // Names that are not pictures although they mention one.
    {L"C:\\x\\.png", L".png", L"", false, false},
    {L"C:\\x\\photo.", L"photo.", L".", false, false},
    {L"C:\\x\\photo.png ", L"photo.png ", L".png ", false, false},
    {L"C:\\x\\png", L"png", L"", false, false},
    {L"C:\\x\\archive.png.zip", L"archive.png.zip", L".zip", false, false},
    {L"C:\\x\\anim.gif", L"anim.gif", L".gif", false, false},
    {L"C:\\x\\scan.bmp", L"scan.bmp", L".bmp", false, false},
    {L"C:\\x\\web.webp", L"web.webp", L".webp", false, false},
    // Every container Media Foundation opens is a video by its name; the engine decides the rest.
    {L"C:\\x\\clip.mov", L"clip.mov", L".mov", false, true},
    {L"C:\\x\\clip.M4V", L"clip.M4V", L".M4V", false, true},
    {L"C:\\x\\clip.mkv", L"clip.mkv", L".mkv", false, true},
    {L"C:\\x\\clip.WebM", L"clip.WebM", L".WebM", false, true},
    {L"C:\\x\\clip.wmv", L"clip.wmv", L".wmv", false, true},
    {L"C:\\x\\clip.avi", L"clip.avi", L".avi", false, true},
    {L"C:\\x\\clip.3gp", L"clip.3gp", L".3gp", false, true},
    {L"C:\\x\\clip.mpg", L"clip.mpg", L".mpg", false, false},
    {L"C:\\x\\clip.mp4.txt", L"clip.mp4.txt", L".txt", false, false},
    {L"C:\\x\\movie.mp4.png", L"movie.mp4.png", L".png", true, false},
    {L"C:\\x\\..png", L"..png", L".png", true, false},
    // Alternate data streams keep the file's own extension.
    {L"C:\\x\\a.png:thumb", L"a.png:thumb", L".png", true, false},
    {L"C:\\x\\a.jpg:thumb:$DATA", L"a.jpg:thumb:$DATA", L".jpg", true, false},
    {L"C:\\x\\.png:thumb", L".png:thumb", L"", false, false},
    // Dots in folders do not count.
    {L"C:\\x.folder\\readme", L"readme", L"", false, false},
    {L"C:\\x.png\\", L"", L"", false, false},
    // Names with no file part.
    {L"C:\\x\\..", L"..", L"", false, false},
    {L"C:\\x\\.", L".", L"", false, false},
    {L"C:\\x\\a", L"a", L"", false, false},
    {L"C:", L"", L"", false, false},
    {L"C:\\", L"", L"", false, false},
    {L"\\\\server", L"", L"", false, false},
    {L"\\\\server\\share", L"share", L"", false, false},
    {L"\\\\?\\", L"", L"", false, false},
    {L"", L"", L"", false, false},
    // Characters beyond the Basic Multilingual Plane (surrogate pairs) and Vietnamese text.
    {L"C:\\\u1EA2nh\\\U0001F305 ho\u00E0ng h\u00F4n.jpg", L"\U0001F305 ho\u00E0ng h\u00F4n.jpg", L".jpg", true, false},
    // Only ASCII letters fold: a full-width "ＰＮＧ" is another extension.
    {L"C:\\x\\wide.\uFF30\uFF2E\uFF27", L"wide.\uFF30\uFF2E\uFF27", L".\uFF30\uFF2E\uFF27", false, false},
};

// Each row is checked independently; the trace names the path so a failure shows which of the many
// rows broke.
TEST(FileRules, PathsSplitIntoNameExtensionAndKind)
{
    for (const PathCase& row : kPathCases) {
        SCOPED_TRACE(narrow(row.path));
        EXPECT_EQ(fileNameOf(row.path), row.fileName);
        EXPECT_EQ(extensionOf(row.path), row.extension);
        EXPECT_EQ(isPicture(row.path), row.picture);
        EXPECT_EQ(isVideo(row.path), row.video);
    }
}

// Valid means one video alone, or one or more pictures and nothing else; an empty list, two
// videos, a video with a picture, or any entry that is not a picture (a .gif here, a folder path
// with no file name) is invalid.
TEST(FileRules, SelectionIsOneVideoOrOnlyPictures)
{
    struct Case {
        std::vector<std::wstring> paths;
        bool valid;
    };
    const Case cases[] = {
        {{}, false},
        {{L"C:\\v\\clip.mp4"}, true},
        {{L"C:\\v\\clip.mp4", L"C:\\p\\a.png"}, false},
        {{L"C:\\p\\a.png", L"C:\\v\\clip.mp4"}, false},
        {{L"C:\\v\\one.mp4", L"C:\\v\\two.mp4"}, false},
        {{L"C:\\p\\a.jpg", L"C:\\p\\b.JPEG", L"C:\\p\\c.png"}, true},
        {{L"C:\\p\\a.jpg"}, true},
        {{L"C:\\p\\a.jpg", L"C:\\p\\b.gif"}, false},
        {{L"C:\\p\\b.gif"}, false},
        {{L"C:\\p\\a.png", L"C:\\p\\"}, false},
        {{L"C:\\v\\camera.MOV"}, true},
        {{L"C:\\v\\clip.webm", L"C:\\v\\clip.mkv"}, false},
        {{L"C:\\v\\clip.mkv", L"C:\\p\\a.png"}, false},
    };
    for (const Case& row : cases) {
        // The trace lists every path followed by " | ", so a failing row can be read in full from
        // the output.
        std::wstring joined;
        for (const std::wstring& path : row.paths)
            joined += path + L" | ";
        SCOPED_TRACE(narrow(joined));
        EXPECT_EQ(isValidSelection(row.paths), row.valid);
    }
}

// Extensions are matched regardless of case (".M4V", ".3GP"); a picture and a name with no
// extension get no MIME type.
TEST(FileRules, EachVideoContainerHasTheMimeTypeTheEngineIsAskedAbout)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\v\\a.mp4", L"video/mp4"},
        {L"C:\\v\\a.M4V", L"video/x-m4v"},
        {L"C:\\v\\a.mov", L"video/quicktime"},
        {L"C:\\v\\a.mkv", L"video/x-matroska"},
        {L"C:\\v\\a.webm", L"video/webm"},
        {L"C:\\v\\a.wmv", L"video/x-ms-wmv"},
        {L"C:\\v\\a.avi", L"video/x-msvideo"},
        {L"C:\\v\\a.3GP", L"video/3gpp"},
        {L"C:\\v\\a.png", nullptr},
        {L"C:\\v\\mp4", nullptr},
    };
    for (const auto& [path, mimeType] : cases) {
        SCOPED_TRACE(narrow(path));
        // A null expectation is compared as a pointer, since videoMimeTypeOf must return nullptr
        // there and not an empty string.
        if (mimeType)
            EXPECT_STREQ(videoMimeTypeOf(path), mimeType);
        else
            EXPECT_EQ(videoMimeTypeOf(path), nullptr);
    }
}

// ---- the pictures this machine decodes ---------------------------------------------------

TEST(FileRules, DecoderExtensionListsSplitIntoLowerCaseExtensions)
{
    // splitExtensionList cuts at commas or semicolons, trims spaces and lowercases each entry;
    // ".TIFF, .tif " becomes ".tiff" and ".tif".
    struct Case {
        const wchar_t* list;
        std::vector<std::wstring> extensions;
    };
    const Case cases[] = {
        {L".bmp,.dib,.rle", {L".bmp", L".dib", L".rle"}},
        {L".TIFF, .tif ", {L".tiff", L".tif"}},
        {L".jpeg;.jpg;.jfif", {L".jpeg", L".jpg", L".jfif"}},
        {L".heic,.heif,.avci,.heics,.heifs,.avcs", {L".heic", L".heif", L".avci", L".heics", L".heifs", L".avcs"}},
        // Entries that name no extension are left out.
        {L",, .,jpg,.jxr,", {L".jxr"}},
        {L"", {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(narrow(row.list));
        EXPECT_EQ(splitExtensionList(row.list), row.extensions);
    }
}

// The accepted list starts with .png, .jpg and .jpeg, then adds the declared extensions in their
// declared order, lowercased, skipping one already present and any entry with no dot or nothing
// after it.
TEST(FileRules, PicturesAreWhatTheDecodersDeclareWithPngAndJpegAlways)
{
    // What a machine with the WebP and HEIF codecs might declare, as a stand-in for its decoders.
    const ScopedPictureExtensions standIn({L".webp", L".HEIC", L".png", L"avif", L".", L""});
    // Worked through: .webp and .HEIC become .webp and .heic, .png is already there, and "avif",
    // "." and "" are dropped.
    EXPECT_EQ(acceptedPictureExtensions(), (std::vector<std::wstring>{L".png", L".jpg", L".jpeg", L".webp", L".heic"}));
    for (const wchar_t* path : {L"C:\\p\\a.webp", L"C:\\p\\b.heic", L"C:\\p\\C.PNG", L"C:\\p\\d.Jpeg", L"e.jpg"}) {
        SCOPED_TRACE(narrow(path));
        EXPECT_TRUE(isPicture(path));
    }
    // ".avif" stays refused because it was declared without its dot, and ".bmp" because it was not
    // declared at all.
    for (const wchar_t* path : {L"C:\\p\\a.avif", L"C:\\p\\a.bmp", L"C:\\p\\a.", L"C:\\v\\a.mov"}) {
        SCOPED_TRACE(narrow(path));
        EXPECT_FALSE(isPicture(path));
    }
    // isValidSelection reads the same list, so a declared .webp mixes with .png and .HEIC, while
    // an undeclared .bmp or any video spoils the set.
    EXPECT_TRUE(isValidSelection({L"C:\\p\\a.webp", L"C:\\p\\b.png", L"C:\\p\\c.HEIC"}));
    EXPECT_FALSE(isValidSelection({L"C:\\p\\a.webp", L"C:\\p\\b.bmp"}));
    EXPECT_FALSE(isValidSelection({L"C:\\p\\a.webp", L"C:\\v\\clip.mov"}));
}

// ---- natural order ----------------------------------------------------------------------

TEST(FileRules, NaturalOrderComparesFileNamesOnly)
{
    // Only the file names are compared, with runs of digits compared by value: img2 comes before
    // img10 although folder c comes after folder a.
    EXPECT_TRUE(naturalNameLess(L"C:\\c\\img2.png", L"C:\\a\\img10.png"));
    EXPECT_FALSE(naturalNameLess(L"C:\\a\\img10.png", L"C:\\c\\img2.png"));
    EXPECT_TRUE(naturalNameLess(L"C:\\z\\a.png", L"C:\\a\\b.png"));
    // Equal file names in different folders are neither less nor greater in either order; the
    // folder is never used to break the tie.
    EXPECT_FALSE(naturalNameLess(L"C:\\a\\x.png", L"C:\\b\\x.png"));
    EXPECT_FALSE(naturalNameLess(L"C:\\b\\x.png", L"C:\\a\\x.png"));
}

// The sort must be stable, so entries the comparison calls equal keep their input order.
TEST(FileRules, SortIsNaturalAndStable)
{
    struct Case {
        std::vector<std::wstring> input;
        std::vector<std::wstring> sorted;
    };
    const Case cases[] = {
        {{L"C:\\b\\img10.png", L"C:\\a\\img2.png", L"C:\\c\\img1.png"},
         {L"C:\\c\\img1.png", L"C:\\a\\img2.png", L"C:\\b\\img10.png"}},
        // Equal names keep the order they came in, whatever their folders.
        {{L"C:\\a\\x.png", L"C:\\b\\x.png"}, {L"C:\\a\\x.png", L"C:\\b\\x.png"}},
        {{L"C:\\b\\x.png", L"C:\\a\\x.png"}, {L"C:\\b\\x.png", L"C:\\a\\x.png"}},
        // Names the comparison treats as equal (it ignores case) are stable too.
        {{L"C:\\p\\X.png", L"C:\\p\\y.png", L"C:\\q\\x.png"}, {L"C:\\p\\X.png", L"C:\\q\\x.png", L"C:\\p\\y.png"}},
        {{L"C:\\q\\x.png", L"C:\\p\\X.png"}, {L"C:\\q\\x.png", L"C:\\p\\X.png"}},
        // Pictures from several folders interleave by name.
        {{L"C:\\z\\b2.jpg", L"C:\\a\\b10.jpg", L"C:\\m\\a1.jpg", L"C:\\a\\b1.jpg"},
         {L"C:\\m\\a1.jpg", L"C:\\a\\b1.jpg", L"C:\\z\\b2.jpg", L"C:\\a\\b10.jpg"}},
        {{}, {}},
    };
    for (const Case& row : cases) {
        std::vector<std::wstring> paths = row.input;
        sortByNaturalName(paths);
        EXPECT_EQ(paths, row.sorted);
    }
}

// Paths run from f99 down to f0, with name pic(i % 4); if folders counted, the order inside each
// name would reverse.
TEST(FileRules, SortKeepsInputOrderAmongManyEqualNames)
{
    // Long enough that an unstable sort would show: 4 names, 25 folders each, folders counting down.
    std::vector<std::wstring> paths;
    for (int i = 99; i >= 0; --i)
        paths.push_back(L"C:\\f" + std::to_wstring(i) + L"\\pic" + std::to_wstring(i % 4) + L".png");
    // The expectation is built by name, pic0 to pic3, keeping input order inside each group: pic0
    // starts with f96, then f92, and ends with f0.
    std::vector<std::wstring> expected;
    for (int name = 0; name < 4; ++name) {
        for (const std::wstring& path : paths) {
            // ends_with is the C++20 member of std::wstring; the name is matched at the end so
            // that the folder number cannot match by accident.
            if (path.ends_with(L"pic" + std::to_wstring(name) + L".png"))
                expected.push_back(path);
        }
    }
    sortByNaturalName(paths);
    EXPECT_EQ(paths, expected);
}

// ---- the picture probe and prepareFileList ---------------------------------------------

class FileProbe : public testing::Test {
protected:
    // CoInitializeEx also succeeds with S_FALSE when the thread already has a matching apartment,
    // and that call must be balanced too, which is why success is recorded rather than S_OK.
    void SetUp() override
    {
        comInitialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        // An assertion in SetUp ends the test before its body runs, so no test uses a null
        // factory.
        ASSERT_HRESULT_SUCCEEDED(
            CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory_)));
    }
    // The factory is released before CoUninitialize, because COM objects must be released while
    // their apartment still exists.
    void TearDown() override
    {
        factory_.Reset();
        if (comInitialized_)
            CoUninitialize();
    }

    // Writes the content under the temporary folder and returns the full path; a name with a
    // backslash needs its subfolder created first, as the tests do.
    std::wstring file(const std::wstring& name, const std::string& content)
    {
        const std::wstring path = folder_ / name;
        writeFileBytes(path, content);
        return path;
    }

    ComPtr<IWICImagingFactory> factory_;
    TempFolder folder_;

private:
    bool comInitialized_ = false;
};

TEST_F(FileProbe, OpensPngAndJpegContentWhateverTheExtension)
{
    struct Case {
        const wchar_t* name;
        const std::string* content;
        HRESULT expected;
    };
    // A folder named like a picture; opening it is expected to give kAccessDenied.
    CreateDirectoryW((folder_ / L"x.png").c_str(), nullptr);
    const Case cases[] = {
        {L"a.png", &kPng, S_OK},
        {L"a.jpg", &kJpeg, S_OK},
        {L"jpeg inside.png", &kJpeg, S_OK},
        {L"png inside.JPEG", &kPng, S_OK},
        {L"\U0001F305 \u1EA2nh.png", &kPng, S_OK},
        // The content decides: a GIF named as another picture is a GIF.
        {L"gif inside.png", &kGif, S_OK},
        {L"b.jpg", &kGif, S_OK},
        {L"words.png", &kNotAPicture, kComponentNotFound},
        {L"cut.jpg", &kTruncatedJpeg, kAnyFailure},
        {L"empty.png", nullptr, kComponentNotFound},
        {L"missing.png", nullptr, kFileNotFound},
        {L"x.png", nullptr, kAccessDenied}, // a folder
    };
    // Written empty here because rows with null content are not written in the loop below;
    // missing.png is never written.
    writeFileBytes(folder_ / L"empty.png", "");
    for (const Case& row : cases) {
        SCOPED_TRACE(narrow(row.name));
        // Rows without content use the path as it is, so the empty file, the missing file and the
        // folder reach openImageFrame unchanged.
        const std::wstring path = row.content ? file(row.name, *row.content) : folder_ / row.name;
        ComPtr<IWICBitmapFrameDecode> frame;
        const HRESULT hr = openImageFrame(*factory_.Get(), path, &frame);
        if (row.expected == kAnyFailure) {
            EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        } else {
            EXPECT_EQ(hr, row.expected) << std::hex << hr;
        }
        // A frame must be returned exactly when the call succeeds, and never left behind on
        // failure.
        EXPECT_EQ(frame != nullptr, SUCCEEDED(hr));
        if (frame) {
            UINT width = 0, height = 0;
            EXPECT_HRESULT_SUCCEEDED(frame->GetSize(&width, &height));
            // The GIF bytes describe a 1x1 picture and the PNG and JPEG bytes a 2x2 one, so a GIF
            // named .png or .jpg still opens at its own size.
            EXPECT_EQ(width, row.content == &kGif ? 1u : 2u);
            EXPECT_EQ(height, width);
        }
    }
}

// Without a longPathAware manifest Windows refuses plain paths of 260 characters and more;
// the \\?\ form works everywhere (Wine accepts both).
TEST_F(FileProbe, OpensPictureBeyondMaxPathThroughTheLongPathPrefix)
{
    std::wstring path = L"\\\\?\\" + folder_.path();
    std::vector<std::wstring> folders;
    while (path.size() < 300) {
        path += L"\\a-folder-with-a-long-name-to-pass-the-old-limit";
        ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << GetLastError();
        // Recorded so that they can be removed deepest first, since RemoveDirectoryW removes only
        // empty directories.
        folders.push_back(path);
    }
    path += L"\\deep.png";
    writeFileBytes(path, kPng);

    ComPtr<IWICBitmapFrameDecode> frame;
    EXPECT_HRESULT_SUCCEEDED(openImageFrame(*factory_.Get(), path, &frame));
    EXPECT_NE(frame.Get(), nullptr);
    // The long-path prefix does not disturb the split: only the last component is the file name.
    EXPECT_EQ(fileNameOf(path), L"deep.png");

    // The temporary folder's own clean-up uses plain paths, which stop short of these.
    frame.Reset();
    DeleteFileW(path.c_str());
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        RemoveDirectoryW(folder->c_str());
}

// A picture whose header claims more than we decode is refused before a decoder sees it; one at
// the limit is left to the decoders (these headers are followed by almost no data, so they fail
// there, but not for their size).
TEST_F(FileProbe, RefusesAPictureWhoseHeaderClaimsMoreThanTheLimits)
{
    // tooLarge means the result must be exactly kPictureTooLarge; otherwise any other code is
    // allowed, since these headers carry almost no data.
    struct Case {
        const wchar_t* name;
        std::string content;
        bool tooLarge;
    };
    const Case cases[] = {
        {L"huge.png", pngClaiming(12000, 12000), true},
        {L"square.png", pngClaiming(16384, 16384), true},
        {L"limit.png", pngClaiming(16384, 8192), false},
        {L"one more column.png", pngClaiming(16385, 8192), true},
        {L"8k.png", pngClaiming(7680, 4320), false},
        // 72 megapixels pass, but not at 64 bits a pixel.
        {L"deep.png", pngClaiming(12000, 6000, 16), true},
        {L"shallow.png", pngClaiming(12000, 6000, 8), false},
        {L"icon.ico", iconHolding(pngClaiming(12000, 12000)), true},
        {L"small icon.ico", iconHolding(pngClaiming(256, 256)), false},
        {L"bitmap icon.ico", iconHolding(iconBitmapClaiming(16384, 2 * 16384)), true},
        {L"huge.gif", gifClaiming(65535, 65535), true},
        {L"huge.bmp", bmpClaiming(20000, -10000), true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(narrow(row.name));
        ComPtr<IWICBitmapFrameDecode> frame;
        const HRESULT hr = openImageFrame(*factory_.Get(), file(row.name, row.content), &frame);
        if (row.tooLarge)
            EXPECT_EQ(hr, kPictureTooLarge) << std::hex << hr;
        else
            EXPECT_NE(hr, kPictureTooLarge);
        // A refusal must also leave the frame pointer empty.
        EXPECT_EQ(frame != nullptr, SUCCEEDED(hr));
    }
}

TEST_F(FileProbe, TheMachinesDecodersDeclareTheCommonFormats)
{
    // Wine's imaging component and every Windows since 7 decode these.
    const std::vector<std::wstring> declared = decoderExtensions(*factory_.Get());
    for (const wchar_t* extension :
         {L".bmp", L".gif", L".ico", L".jpeg", L".jpg", L".png", L".tif", L".tiff", L".dds"}) {
        SCOPED_TRACE(narrow(extension));
        // Matched exactly, so a declared extension has to be lowercase and carry its dot.
        EXPECT_NE(std::find(declared.begin(), declared.end(), extension), declared.end());
    }
}

TEST_F(FileProbe, OpensTheFirstFrameOfEveryFormatTheDecodersTake)
{
    // The machine's own decoder extensions become the picture list for this test, so bmp, gif,
    // tif, tiff and ico names count as pictures.
    const ScopedPictureExtensions machine(decoderExtensions(*factory_.Get()));
    struct Case {
        const wchar_t* name;
        PictureFormat format;
        std::vector<COLORREF> frames;
    };
    const Case cases[] = {
        {L"scan.bmp", PictureFormat::Bmp, {RGB(200, 30, 40)}},
        // An animation shows its first frame, as the shell does.
        {L"anim.gif", PictureFormat::Gif, {RGB(20, 160, 60), RGB(10, 20, 200)}},
        {L"scan.tiff", PictureFormat::Tiff, {RGB(90, 60, 200)}},
        {L"SCAN.TIF", PictureFormat::Tiff, {RGB(60, 200, 90)}},
        {L"app.ico", PictureFormat::Ico, {RGB(250, 200, 20)}},
        {L"photo.jpg", PictureFormat::Jpeg, {RGB(120, 120, 240)}},
        {L"drawing.png", PictureFormat::Png, {RGB(0, 128, 128)}},
        {L"bitmap named.png", PictureFormat::Bmp, {RGB(128, 0, 128)}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(narrow(row.name));
        const std::wstring path = folder_ / row.name;
        // writePicture makes every case 16 by 12, whatever the format and number of frames.
        ASSERT_TRUE(writePicture(path, row.format, row.frames));
        EXPECT_TRUE(isPicture(path));
        ComPtr<IWICBitmapFrameDecode> frame;
        EXPECT_EQ(openImageFrame(*factory_.Get(), path, &frame), S_OK);
        UINT width = 0, height = 0;
        ASSERT_NE(frame.Get(), nullptr);
        EXPECT_HRESULT_SUCCEEDED(frame->GetSize(&width, &height));
        EXPECT_EQ(width, 16u);
        EXPECT_EQ(height, 12u);
        const std::optional<COLORREF> centre = centreColour(path);
        ASSERT_TRUE(centre.has_value());
        // JPEG is lossy, so its centre may stray further from the colour written (24 against 6);
        // for the GIF the first frame's colour is expected.
        EXPECT_TRUE(sameColour(*centre, row.frames.front(), row.format == PictureFormat::Jpeg ? 24 : 6))
            << std::hex << *centre;
    }
}

TEST_F(FileProbe, PrepareOrdersMixedFormatsNaturallyAndRefusesWhatNoDecoderTakes)
{
    const ScopedPictureExtensions machine(decoderExtensions(*factory_.Get()));
    const std::wstring img10 = folder_ / L"img10.png";
    const std::wstring img2 = folder_ / L"img2.gif";
    const std::wstring img1 = folder_ / L"img1.BMP";
    const std::wstring img3 = folder_ / L"img3.tif";
    ASSERT_TRUE(writePicture(img10, PictureFormat::Png, {RGB(1, 2, 3)}));
    ASSERT_TRUE(writePicture(img2, PictureFormat::Gif, {RGB(4, 5, 6), RGB(7, 8, 9)}));
    ASSERT_TRUE(writePicture(img1, PictureFormat::Bmp, {RGB(10, 11, 12)}));
    ASSERT_TRUE(writePicture(img3, PictureFormat::Tiff, {RGB(13, 14, 15)}));
    // Passed in the order img10, img2, img1, img3 and returned as img1, img2, img3, img10: names
    // sort by number across PNG, GIF, BMP and TIFF.
    FileListCheck check = prepareFileList(*factory_.Get(), {img10, img2, img1, img3});
    EXPECT_EQ(check.code, S_OK);
    EXPECT_EQ(check.mode, ModeSlideshow);
    EXPECT_EQ(check.paths, (std::vector<std::wstring>{img1, img2, img3, img10}));

    // Named as a picture the machine decodes, but holding none.
    const std::wstring broken = file(L"broken.bmp", kNotAPicture);
    check = prepareFileList(*factory_.Get(), {img1, broken});
    EXPECT_EQ(check.code, kComponentNotFound);
    EXPECT_EQ(englishMessage(check), L"Couldn't open image broken.bmp");
}

TEST_F(FileProbe, PrepareRefusesInvalidSelectionWithoutOpeningFiles)
{
    // Both files are missing: only the selection rule can have answered.
    const FileListCheck check = prepareFileList(*factory_.Get(), {folder_ / L"missing.png", folder_ / L"missing.gif"});
    EXPECT_EQ(check.code, E_INVALIDARG);
    EXPECT_EQ(englishMessage(check), L"Choose pictures, or one video.");
    ASSERT_NE(check.message, nullptr);
    // The same message has a Vietnamese form, read through pick.
    EXPECT_STREQ(pick(*check.message, kVietnamese), L"Hãy chọn ảnh hoặc một video.");
}

TEST_F(FileProbe, PrepareHandsOneVideoOnUnopened)
{
    // The file does not exist, yet the result is S_OK, so a single video is not opened here.
    const std::wstring video = folder_ / L"not there.MP4";
    const FileListCheck check = prepareFileList(*factory_.Get(), {video});
    EXPECT_EQ(check.code, S_OK);
    EXPECT_EQ(check.mode, ModeVideo);
    EXPECT_EQ(check.paths, std::vector<std::wstring>{video});
}

TEST_F(FileProbe, PrepareGivesStillForOnePictureAndSortedSlideshowForMore)
{
    const std::wstring one = file(L"one.jpg", kJpeg);
    FileListCheck check = prepareFileList(*factory_.Get(), {one});
    EXPECT_EQ(check.code, S_OK);
    // One picture gives ModeStill; two or more give ModeSlideshow.
    EXPECT_EQ(check.mode, ModeStill);
    EXPECT_EQ(check.paths, std::vector<std::wstring>{one});

    CreateDirectoryW((folder_ / L"b").c_str(), nullptr);
    const std::wstring img10 = file(L"b\\img10.png", kPng);
    const std::wstring img2 = file(L"img2.jpeg", kJpeg);
    const std::wstring img1 = file(L"img1.png", kPng);
    // img10 sits in subfolder b but still sorts last, because only file names are compared.
    check = prepareFileList(*factory_.Get(), {img10, img2, img1});
    EXPECT_EQ(check.code, S_OK);
    EXPECT_EQ(check.mode, ModeSlideshow);
    EXPECT_EQ(check.paths, (std::vector<std::wstring>{img1, img2, img10}));
}

TEST_F(FileProbe, PrepareNamesFirstBadPictureInInputOrder)
{
    CreateDirectoryW((folder_ / L"z").c_str(), nullptr);
    const std::wstring good = file(L"good.png", kPng);
    const std::wstring text = file(L"z\\b.jpg", kNotAPicture);
    // a.png would sort before b.jpg, but b.jpg comes earlier in the input, so the probe follows
    // input order and stops at the first failure it meets.
    const std::wstring missing = folder_ / L"a.png"; // sorts first, but comes later
    const FileListCheck check = prepareFileList(*factory_.Get(), {good, text, missing});
    EXPECT_EQ(check.code, kComponentNotFound);
    EXPECT_EQ(englishMessage(check), L"Couldn't open image b.jpg");
    ASSERT_NE(check.message, nullptr);
    EXPECT_EQ(pick(*check.message, kVietnamese) + check.messageSuffix, L"Không mở được ảnh b.jpg");
}

TEST_F(FileProbe, PrepareReportsTheProbeCodeOfAMissingPicture)
{
    const std::wstring good = file(L"good.png", kPng);
    const FileListCheck check = prepareFileList(*factory_.Get(), {good, folder_ / L"gone.jpeg"});
    // The file's own error passes through as the check's code, while the message names only the
    // file.
    EXPECT_EQ(check.code, kFileNotFound);
    EXPECT_EQ(englishMessage(check), L"Couldn't open image gone.jpeg");
}

} // namespace
