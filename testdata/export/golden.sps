Get Data /Type=TXT 
 /File='@DIR@/golden.csv'
/DELCASE=LINE
/DELIMITERS="," 
/ARRANGEMENT=DELIMITED
/FIRSTCASE=1
/IMPORTCASE=ALL
/VARIABLES=
	ID F12.6
	Q1 F3.0
	Q2 F3.0
	SCORE F12.6
	WT F12.6
.

VARIABLE LABELS ID 'ID' .
 
VARIABLE LABELS Q1 'Pupil''s answer & "comment"' .
 VALUE LABELS Q1 
	         8.0  'Omitted' 
	         2.0  'No, it~s ~never~ + always' 
	         1.0  'Yes' 
.

VARIABLE LABELS Q2 'Second answer' .
 VALUE LABELS Q2 
	         8.0  'Omitted' 
	         2.0  'No, it~s ~never~ + always' 
	         1.0  'Yes' 
.

VARIABLE LABELS SCORE 'Scale score' .
 VALUE LABELS SCORE 
	        0.25  'Low' 
	       -99.5  'Not reached' 
.

VARIABLE LABELS WT 'Weight' .
 
