Libname INPUT '@DIR@/';

Proc Format Library=INPUT; 
Value ANSWER 
         8.0 = 'Omitted' 
         2.0 = 'No, it~s ~never~ + always' 
         1.0 = 'Yes' 
;

Value SCOREFMT 
        0.25 = 'Low' 
       -99.5 = 'Not reached' 
;

Data INPUT.golden;

Infile '@DIR@/golden.csv' recfm=v missover dsd; 
Input 
	ID
	Q1
	Q2
	SCORE
	WT
;

Attrib 
	ID Label = 'ID' 
	Q1 Label = 'Pupil''s answer & "comment"' Format = ANSWER. 
	Q2 Label = 'Second answer' Format = ANSWER. 
	SCORE Label = 'Scale score' Format = SCOREFMT. 
	WT Label = 'Weight' 
; 

run;