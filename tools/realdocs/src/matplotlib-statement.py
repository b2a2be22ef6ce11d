import matplotlib
matplotlib.use("pdf")
matplotlib.rcParams["pdf.fonttype"] = 42
matplotlib.rcParams["svg.hashsalt"] = "realdocs"
import matplotlib.pyplot as plt
data = [('Consulting, March', 1140.0), ('Freight Basel–Lyon', 2750.0), ('Payment received', 3000.0), ('Balance due', 890.0)]
fig, ax = plt.subplots(figsize=(8.27, 5.8))
ax.bar([d[0] for d in data], [d[1] for d in data], color="#4a7")
for i, (label, v) in enumerate(data):
    ax.text(i, v, "{:,.2f} EUR".format(v), ha="center", va="bottom", fontsize=9)
ax.set_title('Northwind Traders Ltd' + " — amounts by item")
ax.set_ylabel("Amount (EUR)")
plt.xticks(rotation=30, ha="right")
fig.text(0.02, 0.02, "Source: Northwind Traders Ltd, billing@northwind.example, 2025-03-14", fontsize=8)
fig.tight_layout(rect=(0, 0.05, 1, 1))
fig.savefig('/work/corpus-gen/realdocs-wide/matplotlib-statement.pdf', metadata={"CreationDate": None})
