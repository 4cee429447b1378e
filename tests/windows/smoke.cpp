// Smoke program of the Windows libraries: a JPEG made and read back by wx's libjpeg, a small
// windows-1252 document parsed by Xerces-C, and a wizard page showing the image, finished by a
// click on its own Finish button. Prints one line per step; exits 0 only when every step held.
#include <cstdio>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/wizard.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

namespace
{

constexpr int s_width = 48;
constexpr int s_height = 32;

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// An image of two halves, red and blue, encoded as JPEG in memory and decoded again.
bool RoundTripJpeg(wxImage& decoded)
{
    wxImage original(s_width, s_height);
    for (int y = 0; y < s_height; ++y)
        for (int x = 0; x < s_width; ++x)
            original.SetRGB(x, y, x < s_width / 2 ? 220 : 20, 20, x < s_width / 2 ? 20 : 220);
    wxMemoryOutputStream encoded;
    if (!original.SaveFile(encoded, wxBITMAP_TYPE_JPEG))
    {
        Say("jpeg: the encoder failed");
        return false;
    }
    wxMemoryInputStream input(encoded);
    if (!decoded.LoadFile(input, wxBITMAP_TYPE_JPEG))
    {
        Say("jpeg: the decoder failed");
        return false;
    }
    const bool leftRed = decoded.GetRed(2, 2) > 180 && decoded.GetBlue(2, 2) < 80;
    const bool rightBlue = decoded.GetBlue(s_width - 3, 2) > 180 && decoded.GetRed(s_width - 3, 2) < 80;
    Say("jpeg: " + std::to_string(decoded.GetWidth()) + "x" + std::to_string(decoded.GetHeight()) +
        (leftRed && rightBlue ? " red|blue" : " wrong colours"));
    return decoded.GetWidth() == s_width && decoded.GetHeight() == s_height && leftRed && rightBlue;
}

std::string Utf8(const XMLCh* text)
{
    xercesc::TranscodeToStr utf8(text, "UTF-8");
    return reinterpret_cast<const char*>(utf8.str());
}

// A document in windows-1252 (0x80 is the euro sign), parsed from memory.
bool ParseXml()
{
    static const char document[] = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"
                                   "<setup title=\"Caf\xE9 \x80\"><step/><step/></setup>\n";
    xercesc::XercesDOMParser parser;
    xercesc::HandlerBase errors;
    parser.setErrorHandler(&errors);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(document), sizeof document - 1,
                                      "smoke.xml");
    try
    {
        parser.parse(source);
    }
    catch (const xercesc::SAXParseException& error)
    {
        Say("xml: " + Utf8(error.getMessage()));
        return false;
    }
    xercesc::DOMDocument* parsed = parser.getDocument();
    xercesc::DOMElement* root = parsed ? parsed->getDocumentElement() : nullptr;
    if (!root)
    {
        Say("xml: no document element");
        return false;
    }
    // The element's name through the local code page's transcoder, the attribute through UTF-8.
    char* name = xercesc::XMLString::transcode(root->getTagName());
    XMLCh* stepTag = xercesc::XMLString::transcode("step");
    const XMLSize_t steps = root->getElementsByTagName(stepTag)->getLength();
    xercesc::XMLString::release(&stepTag);
    XMLCh* titleAttribute = xercesc::XMLString::transcode("title");
    const std::string title = Utf8(root->getAttribute(titleAttribute));
    xercesc::XMLString::release(&titleAttribute);
    const std::string line = std::string(name) + " title=" + title + " steps=" + std::to_string(steps);
    xercesc::XMLString::release(&name);
    Say("xml: " + line);
    return line == "setup title=Caf\xC3\xA9 \xE2\x82\xAC steps=2";
}

} // namespace

// Outside the unnamed namespace: wxIMPLEMENT_APP declares wxGetApp() with it.
class SmokeApp : public wxApp
{
public:
    bool OnInit() override
    {
        wxImage::AddHandler(new wxJPEGHandler);
        return true;
    }

    int OnRun() override
    {
        xercesc::XMLPlatformUtils::Initialize();
        const bool xml = ParseXml();
        xercesc::XMLPlatformUtils::Terminate();
        wxImage image;
        const bool jpeg = RoundTripJpeg(image);
        const bool wizard = jpeg && RunWizard(image);
        return xml && jpeg && wizard ? 0 : 1;
    }

private:
    // One page with the image; once it is shown, its Finish button is clicked.
    bool RunWizard(const wxImage& image)
    {
        auto* wizard = new wxWizard(nullptr, wxID_ANY, "Smoke");
        auto* page = new wxWizardPageSimple(wizard);
        auto* bitmap = new wxStaticBitmap(page, wxID_ANY, wxBitmap(image));
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(bitmap);
        page->SetSizer(sizer);
        wizard->GetPageAreaSizer()->Add(page);
        bool shown = false;
        bool finished = false;
        wizard->Bind(wxEVT_WIZARD_PAGE_SHOWN,
                     [&](wxWizardEvent&)
                     {
                         if (shown)
                             return;
                         shown = true;
                         const wxSize size = bitmap->GetBitmap().GetSize();
                         Say("wizard: page shown, bitmap " + std::to_string(size.x) + "x" +
                             std::to_string(size.y));
                         wizard->CallAfter(
                             [wizard]
                             {
                                 wxWindow* forward = wizard->FindWindow(wxID_FORWARD);
                                 if (!forward)
                                     return;
                                 wxCommandEvent click(wxEVT_BUTTON, wxID_FORWARD);
                                 click.SetEventObject(forward);
                                 forward->GetEventHandler()->ProcessEvent(click);
                             });
                     });
        wizard->Bind(wxEVT_WIZARD_FINISHED, [&](wxWizardEvent&) { finished = true; });
        const bool completed = wizard->RunWizard(page);
        wizard->Destroy();
        Say(std::string("wizard: ") + (completed && finished ? "finished" : "not finished"));
        return shown && completed && finished;
    }
};

wxIMPLEMENT_APP(SmokeApp);
