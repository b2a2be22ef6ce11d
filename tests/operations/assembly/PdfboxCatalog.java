// Prints, for each PDF named, PDFBox's terminal form fields (fully
// qualified name, then "p" when the first widget names its page, "-" when
// not) and the page labels joined by commas (when the file has them).
//
//   java -cp pdfbox2.jar:fontbox2.jar:commons-logging.jar PdfboxCatalog.java a.pdf ...

import java.io.File;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.common.PDPageLabels;
import org.apache.pdfbox.pdmodel.interactive.form.PDAcroForm;
import org.apache.pdfbox.pdmodel.interactive.form.PDField;
import org.apache.pdfbox.pdmodel.interactive.form.PDTerminalField;

public class PdfboxCatalog {
    public static void main(String[] args) throws Exception {
        StringBuilder out = new StringBuilder();
        for (String path : args) {
            try (PDDocument document = PDDocument.load(new File(path))) {
                PDAcroForm form = document.getDocumentCatalog().getAcroForm();
                if (form != null) {
                    for (PDField field : form.getFieldTree()) {
                        if (!(field instanceof PDTerminalField)) continue;
                        PDTerminalField terminal = (PDTerminalField) field;
                        boolean onPage = !terminal.getWidgets().isEmpty() && terminal.getWidgets().get(0).getPage() != null;
                        out.append(field.getFullyQualifiedName()).append(onPage ? " p" : " -").append('\n');
                    }
                }
                PDPageLabels labels = document.getDocumentCatalog().getPageLabels();
                if (labels != null) out.append(String.join(",", labels.getLabelsByPageIndices())).append('\n');
            }
        }
        System.out.print(out);
    }
}
