#!/bin/sh
# Writes the fixtures of the font-style tests: one line of each face a TeX
# document commonly uses, typeset by pdfTeX (Computer Modern, URW Nimbus and
# Latin Modern Type1 fonts), XeTeX and LuaTeX (Latin Modern OpenType fonts as
# composite CFF fonts). Needs texlive-latex-base, texlive-fonts-recommended,
# texlive-xetex and texlive-luatex.
#
# Usage: make_style_fixtures.sh OUTPUT_DIR
set -eu
out=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > pdftex-styles.tex <<'TEX'
\documentclass{article}
\pagestyle{empty}
\begin{document}
\noindent Kestrel roman.\\
\textbf{Kestrel bold.}\\
\textit{Kestrel italic.}\\
\texttt{Kestrel mono.}\\
{\fontencoding{T1}\fontfamily{ptm}\selectfont\bfseries\itshape Kestrel bolditalic.}\\
{\fontencoding{T1}\fontfamily{phv}\selectfont Kestrel sans.}\\
{\fontencoding{T1}\fontfamily{lmr}\fontseries{bx}\selectfont Kestrel lmbold.}
\end{document}
TEX

cat > unicode-styles.tex <<'TEX'
\documentclass{article}
\usepackage{fontspec}
\pagestyle{empty}
\begin{document}
\noindent Kestrel roman.\\
\textbf{Kestrel bold.}\\
\textit{Kestrel italic.}\\
\textsl{Kestrel slanted.}\\
\texttt{Kestrel mono.}\\
\textsf{Kestrel sans.}\\
\textbf{\textit{Kestrel bolditalic.}}
\end{document}
TEX
cp unicode-styles.tex xetex-styles.tex
cp unicode-styles.tex luatex-styles.tex

pdflatex -interaction=batchmode pdftex-styles.tex >/dev/null
xelatex -interaction=batchmode xetex-styles.tex >/dev/null
lualatex -interaction=batchmode luatex-styles.tex >/dev/null
cp pdftex-styles.pdf xetex-styles.pdf luatex-styles.pdf "$out/"
