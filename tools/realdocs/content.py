# The documents of the real-producer corpus, independent of any producer.
#
# A document is a list of blocks:
#   ("title", text)
#   ("para", runs, align)       runs: [(text, style)], style "" | "b" | "i";
#                               align "left" | "justify" | "right"
#   ("table", rows, total)      rows[0] is the header; total: last row is a total row
#   ("columns", [blocks])       the blocks set in two columns
# Runs may be given as a plain string (one regular run).

INVOICE = [
    ("title", "Invoice INV-0317"),
    ("para", "Date: 2025-03-14", "left"),
    ("para", [("Bill to: ", ""), ("Northwind", "b"), (" Traders Ltd, 12 Harbour Street", "")], "left"),
    ("table", [
        ["Qty", "Description", "Unit price", "Amount"],
        ["12", "Consulting", "95.00", "1140.00"],
        ["3", "Office chairs", "145.50", "436.50"],
        ["2", "Desk lamps", "98.85", "197.70"],
        ["", "Total", "", "1774.20"],
    ], True),
    ("para", "Payment is due by 2025-04-13. Thank you for your efficient cooperation.", "left"),
]

CONTRACT = [
    ("title", "Service Agreement"),
    ("para", "This agreement is made on 2025-03-14 between Northwind Traders Ltd, the Supplier, "
             "and the Customer named below. The Supplier shall provide office support services "
             "in an efficient and professional manner, and the Customer shall make each Payment "
             "on time and in full.", "justify"),
    ("para", [("Deposit. ", "b"), ("The Customer pays a Deposit of 250.00 EUR on signing. The Deposit is "
              "credited against the final Payment. Where a delivery proves difficult, the Supplier "
              "informs the Customer in writing within five working days of the delay.", "")], "justify"),
    ("para", [("Payment. ", "b"), ("Each Payment is due thirty days after the invoice date. A late Payment "
              "bears interest of 1.50 percent per month until the Customer has paid. Both parties "
              "confirm that they are fluent in the language of this agreement.", "")], "justify"),
    ("para", "Signed in Zürich on 2025-03-14 by the Customer and the Supplier.", "left"),
]

LETTER = [
    ("para", "Northwind Traders Ltd, 12 Harbour Street, Zürich", "left"),
    ("para", "2025-03-14", "right"),
    ("para", "Dear Customer,", "left"),
    ("para", "Thank you for your Payment of 1774.20 EUR, received on 2025-03-12. Our office has "
             "credited your account, and the Deposit of 250.00 EUR remains on file.", "left"),
    ("para", "We found the new ordering process efficient and hope it was not difficult for you. "
             "Our staff are fluent in English, French and German.", "left"),
    ("para", "Yours sincerely,", "left"),
    ("para", "Anna Berger", "left"),
]

REPORT = [
    ("title", "Quarterly Report 2025"),
    ("columns", [
        ("para", [("Northwind", "b"), (" Traders grew its revenue to 1774.20 thousand EUR in the first "
                  "quarter. ", ""), ("Efficient", "i"), (" logistics kept the cost at 95.00 EUR per "
                  "order, and every Customer received the goods within two days.", "")], "justify"),
        ("para", "The new office in Zürich opened on 2025-03-14. Its staff are fluent in three "
                 "languages, which made a difficult market easier to reach. The first Payment from "
                 "the largest Customer arrived on 2025-03-20.", "justify"),
        ("para", [("Outlook. ", "b"), ("The board expects a ", ""), ("steady", "i"), (" second quarter. "
                  "A Deposit of 250.00 EUR per new account remains the rule, and the office plans "
                  "to hire two more clerks before 2025-06-30. ", ""), ("Northwind", "b"),
                  (" Traders thanks every Customer for an efficient year.", "")], "justify"),
        ("para", "Costs rose by 3.25 percent against the prior quarter, mainly for freight. "
                 "Inventory turnover stayed at 6.40 and the payroll was paid on 2025-03-28. "
                 "The audit found no difficult items and the reporting was fluent and complete.",
         "justify"),
    ]),
]

FORM = [
    ("title", "Customer Application Form"),
    ("table", [
        ["Field", "Entry"],
        ["Name", "Anna Berger"],
        ["Customer number", "0042"],
        ["Date", "2025-03-14"],
        ["Deposit", "250.00"],
        ["Payment method", "Bank transfer"],
        ["Signature", "________________"],
    ], False),
    ("para", "Please return this form to our office in Zürich. Incomplete forms make the review difficult.", "left"),
]

# Vocabulary of its own: accented names, currency signs and thousands separators, an e-mail address
# and a URL, a letter-spaced heading (style "ls") and small capitals (style "sc").
STATEMENT = [
    ("para", [("STATEMENT OF ACCOUNT", "ls")], "left"),
    ("para", [("Client: ", ""), ("Éloïse Lefèvre-Núñez", "b"), (", Rue de l’Hôpital 7, Genève", "")], "left"),
    ("para", "Northwind Traders Ltd · billing@northwind.example · https://northwind.example/account", "left"),
    ("table", [
        ["Date", "Reference", "Description", "Amount"],
        ["2025-03-02", "INV-0317", "Consulting, March", "€ 1,140.00"],
        ["2025-03-09", "INV-0322", "Freight Basel–Lyon", "€ 2,750.00"],
        ["2025-03-15", "PAY-0090", "Payment received", "€ 3,000.00"],
        ["", "", "Balance due", "€ 890.00"],
    ], True),
    ("para", [("Terms", "sc"), (": the balance of € 890.00 is due by 2025-04-14. Questions to "
              "Søren Kierkegård, billing@northwind.example, or +41 22 555 01 90.", "")], "justify"),
    ("para", [("Northwind Traders", "sc"), (" thanks you for your custom. Late amounts bear 1.5% interest "
              "per month; amounts above £ 10,000.00 or $ 12,500.00 are invoiced in their own currency.", "")],
     "justify"),
]

SLIDES = [
    ("title", "Quarterly Review 2025"),
    ("para", "Revenue grew to € 1,774,200 in the first quarter", "left"),
    ("para", "Freight costs fell 3.25% against the prior quarter", "left"),
    ("para", "New office in Zürich opened on 2025-03-14", "left"),
    ("para", "Contact: Anna Berger, anna.berger@northwind.example", "left"),
]

LISTING = [
    ("title", "Invoice export script"),
    ("para", "The script below writes every open Invoice to https://northwind.example/api/invoices.", "left"),
    ("code", [
        "def export(invoices, total=0.00):",
        "    for inv in invoices:  # Payment due within 30 days",
        "        total += inv.amount          # e.g. 1,140.00 EUR",
        "        send(inv, to=\"billing@northwind.example\")",
        "    return round(total, 2)           # 1774.20",
    ]),
    ("para", "Run it on 2025-03-14 before the Customer statements go out.", "left"),
]

DOCS = {
    "invoice": INVOICE,
    "contract": CONTRACT,
    "letter": LETTER,
    "report": REPORT,
    "form": FORM,
    "statement": STATEMENT,
    "slides": SLIDES,
    "listing": LISTING,
}


def runs_of(r):
    return [(r, "")] if isinstance(r, str) else r


def walk(blocks, in_table=False):
    """Yields (text, style, in_table) for every piece of text."""
    for b in blocks:
        if b[0] == "title":
            yield b[1], "b", False
        elif b[0] == "para":
            for t, s in runs_of(b[1]):
                yield t, s, False
        elif b[0] == "table":
            for row in b[1]:
                for c in row:
                    if c:
                        yield c, "", True
        elif b[0] == "columns":
            yield from walk(b[1])
        elif b[0] == "code":
            for line in b[1]:
                yield line, "", False
