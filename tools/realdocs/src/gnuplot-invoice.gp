set terminal pdfcairo enhanced font "DejaVu Sans,10" size 21cm,14cm
set output "/work/corpus-gen/realdocs-wide/gnuplot-invoice.pdf"
set title "Northwind Traders Ltd — amounts (EUR)"
set ylabel "Amount in EUR"
set style fill solid 0.6
set boxwidth 0.6
set yrange [0:*]
set label 1 "checked by Zoë Ångström on 2025-03-14" at graph 0.02, graph 0.95
$data << EOD
0 "95.00" 1140.00
1 "145.50" 436.50
2 "98.85" 197.70
3 "" 1774.20
EOD
plot $data using 1:3:xtic(2) with boxes notitle, '' using 1:3:(sprintf("%.2f", $3)) with labels offset 0,1 notitle
